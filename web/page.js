// The page: the windows and the saving. The archive work happens in the
// worker (worker.js over the WebAssembly core); this side only chooses files,
// writes what the worker restored and shows the outcome in the programs' own
// words (TEXTS, from archive/messages.h).
'use strict';

const language = /(^|[#&?])lang=en/.test(location.hash + location.search) ? 'en'
  : /(^|[#&?])lang=ja/.test(location.hash + location.search) ? 'ja'
  : ((navigator.languages && navigator.languages[0]) || navigator.language || 'ja').toLowerCase().startsWith('ja') ? 'ja' : 'en';
document.documentElement.lang = language;

function t(name) {
  const text = TEXTS[name];
  return text ? text[language] : name;
}

const $ = (id) => document.getElementById(id);
const kMaxPassword = 32;  // the key's bytes; one UTF-16 unit each at most
const workerUrl = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' }));

for (const element of document.querySelectorAll('[data-text]')) {
  element.textContent = t(element.dataset.text);
}

// ---- state, visible to tests through the body's data attributes

const state = {
  openFile: null,
  openPassword: '',
  entries: [],
  worker: null,      // the worker holding the open archive
  makeItems: [],     // {path, file (null for a folder), modified}
  makeTops: [],
};
window.vallixPage = state;

function setBusy(busy) {
  document.body.dataset.state = busy ? 'busy' : 'idle';
}
setBusy(false);

function showMessage(name, extra, failed) {
  const box = $('message');
  box.textContent = name ? t(name) : '';
  box.className = failed ? 'failed' : '';
  document.body.dataset.outcome = name || '';
  if (extra && extra.length) {
    const title = document.createElement('div');
    title.textContent = t('kWebItemsLeftOut');
    const list = document.createElement('ul');
    for (const line of extra) {
      const item = document.createElement('li');
      item.textContent = line;
      list.appendChild(item);
    }
    box.append(title, list);
  }
}

// ---- progress window

const progress = { start: 0, cancel: null };

function showProgress(titleName, onCancel) {
  progress.start = performance.now();
  progress.cancel = onCancel;
  $('progress-title').textContent = t(titleName);
  $('progress-bar').value = 0;
  $('progress-figures').textContent = '';
  $('progress').hidden = false;
  $('progress-cancel').focus();
}

function hideProgress() {
  $('progress').hidden = true;
  progress.cancel = null;
}

function formatBytes(n) {
  const units = ['B', 'KiB', 'MiB', 'GiB'];
  let unit = 0;
  while (n >= 1024 && unit < units.length - 1) {
    n /= 1024;
    unit += 1;
  }
  return (unit === 0 ? String(n) : n.toFixed(1)) + ' ' + units[unit];
}

function updateProgress(done, total) {
  const fraction = total > 0 ? Math.min(1, done / total) : 0;
  $('progress-bar').value = fraction;
  let figures = formatBytes(done) + t('kBytesOf') + formatBytes(total);
  const elapsed = (performance.now() - progress.start) / 1000;
  if (fraction > 0.02 && elapsed > 1) {
    const left = Math.round(elapsed / fraction - elapsed);
    figures += t('kTimeLeft') + Math.floor(left / 60) + ':' + String(left % 60).padStart(2, '0');
  }
  $('progress-figures').textContent = figures;
}

$('progress-cancel').addEventListener('click', () => { if (progress.cancel) progress.cancel(); });
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && progress.cancel) progress.cancel();
});

// ---- the worker

// Runs one request on `worker`; resolves with the first reply of a type in
// `until`. Progress replies update the window on the way.
function request(worker, message, until) {
  return new Promise((resolve, reject) => {
    const listener = (event) => {
      const reply = event.data;
      if (reply.type === 'progress') {
        updateProgress(reply.done, reply.total);
        return;
      }
      if (reply.type === 'crash') {
        worker.removeEventListener('message', listener);
        reject(new Error(reply.text));
        return;
      }
      if (until.includes(reply.type)) {
        worker.removeEventListener('message', listener);
        resolve(reply);
      }
    };
    worker.addEventListener('message', listener);
    worker.cancelled = () => {
      worker.removeEventListener('message', listener);
      reject(new Cancelled());
    };
    worker.postMessage(message);
  });
}

class Cancelled extends Error {}

function newWorker() {
  return new Worker(workerUrl);
}

function cancelWorker(worker) {
  worker.terminate();
  if (state.worker === worker) state.worker = null;
  if (worker.cancelled) worker.cancelled();
}

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// ---- opening

function chooseArchive(file) {
  state.openFile = file;
  state.entries = [];
  if (state.worker) cancelWorker(state.worker);
  $('open-chosen').textContent = file ? file.name : '';
  $('open-button').disabled = !file;
  $('entries-box').hidden = true;
  showMessage('');
}

function passwordProblem(password) {
  if (password.length > kMaxPassword) {
    return t('kPasswordTooLongBefore') + kMaxPassword + t('kPasswordTooLongAfter');
  }
  return null;
}

// Opens the chosen archive in a fresh worker; null when it did not open
// (the message is shown).
async function openArchive() {
  const worker = newWorker();
  const reply = await request(worker, { cmd: 'open', file: state.openFile, password: state.openPassword }, ['opened']);
  if (reply.error !== 0) {
    worker.terminate();
    showMessage(reply.text, null, true);
    return null;
  }
  state.worker = worker;
  state.entries = reply.entries;
  return worker;
}

// The worker again after a cancel ended the last one.
async function openWorker() {
  if (state.worker) return state.worker;
  return openArchive();
}

function entryName(entry) {
  const cut = entry.path.lastIndexOf('\\');
  return entry.path.slice(cut + 1);
}

function formatTime(seconds) {
  const d = new Date(seconds * 1000);
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

function showEntries() {
  const body = $('entries').querySelector('tbody');
  body.textContent = '';
  for (const entry of state.entries) {
    const row = document.createElement('tr');
    const name = document.createElement('td');
    const shown = entry.path.split('\\').join('/') + (entry.isFolder ? '/' : '');
    if (entry.isFolder) {
      name.textContent = shown;
      name.className = 'folder';
    } else {
      const link = document.createElement('a');
      link.textContent = shown;
      link.addEventListener('click', () => saveOne(entry));
      name.appendChild(link);
    }
    const size = document.createElement('td');
    size.textContent = entry.isFolder ? '' : formatBytes(entry.size);
    size.title = entry.isFolder ? '' : entry.size + ' B';
    const modified = document.createElement('td');
    modified.textContent = entry.modifiedTime === 0xffffffff ? '' : formatTime(entry.modifiedTime);
    row.append(name, size, modified);
    body.appendChild(row);
  }
  $('entries-box').hidden = false;
  $('save-folder').hidden = !window.showDirectoryPicker;
}

// Says why a password cannot be used, if it cannot; true then.
function refusedPassword(password) {
  const problem = passwordProblem(password);
  if (!problem) return false;
  showMessage('');
  $('message').textContent = problem;
  $('message').className = 'failed';
  document.body.dataset.outcome = 'kPasswordTooLong';
  return true;
}

$('open-button').addEventListener('click', async () => {
  const password = $('open-password').value;
  if (refusedPassword(password)) return;
  state.openPassword = password;
  if (state.worker) cancelWorker(state.worker);
  showMessage('');
  setBusy(true);
  try {
    if (await openArchive()) showEntries();
  } catch (error) {
    showMessage('kDecryptFailed', [String(error.message)], true);
  } finally {
    setBusy(false);
  }
});

// Restores every entry, handing each to `save` (the folder or the zip) as it
// comes, its bytes in `data` (a Blob, or a view of the batch's buffer);
// `batchDone` runs after each batch. The worker waits for the page between
// batches, so nothing piles up.
async function restoreAll(save, batchDone = () => {}) {
  const worker = await openWorker();
  if (!worker) return null;
  let cancelled = false;
  showProgress('kDecrypting', () => {
    cancelled = true;
    cancelWorker(worker);
  });
  const byId = new Map(state.entries.map((entry) => [entry.id, entry]));
  try {
    for (let first = true; ; first = false) {
      const reply = await request(worker, { cmd: 'next', first }, ['entries']);
      for (const result of reply.batch) {
        const entry = byId.get(result.id);
        if (result.status !== 1 && result.status !== 2) continue;
        try {
          await save(entry, result);
        } catch (error) {
          worker.postMessage({ cmd: 'saveFailed', id: entry.id, isFolder: entry.isFolder });
        }
      }
      batchDone();
      if (reply.done) {
        // A save that failed in the last batch still counts.
        const final = reply.batch.length ? await request(worker, { cmd: 'outcome' }, ['outcome']) : reply;
        state.worker = null;
        worker.terminate();
        return final.text;
      }
    }
  } catch (error) {
    if (cancelled || error instanceof Cancelled) return 'cancelled';
    throw error;
  } finally {
    hideProgress();
  }
}

async function folderOf(root, parts, create) {
  let folder = root;
  for (const part of parts) {
    if (part === '') continue;
    folder = await folder.getDirectoryHandle(part, { create });
  }
  return folder;
}

$('save-folder').addEventListener('click', async () => {
  let root;
  try {
    root = await window.showDirectoryPicker({ mode: 'readwrite' });
  } catch (error) {
    return;  // the user closed the picker
  }
  setBusy(true);
  showMessage('');
  try {
    const text = await restoreAll(async (entry, reply) => {
      const parts = entry.path.split('\\');
      if (entry.isFolder) {
        await folderOf(root, parts, true);
        return;
      }
      const folder = await folderOf(root, parts.slice(0, -1), true);
      const handle = await folder.getFileHandle(parts[parts.length - 1], { create: true });
      const writable = await handle.createWritable();
      await writable.write(reply.data);
      await writable.close();
    });
    // A cancel keeps what was saved and says so, as the programs do.
    if (text === 'cancelled') showMessage('kDecryptPartlySkipped');
    else if (text !== null) showMessage(text, null, text !== 'kDecrypted');
  } catch (error) {
    showMessage('kDecryptFailed', [String(error.message)], true);
  } finally {
    setBusy(false);
  }
});

// ---- the zip: stored entries, written as the worker restores them

function dosTime(seconds) {
  const date = new Date(seconds * 1000);
  if (date.getFullYear() < 1980) return { time: 0, date: (1 << 5) | 1 };
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    date: ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

class ZipWriter {
  constructor() {
    this.parts = [];
    this.pending = [];  // bytes not yet in a Blob
    this.offset = 0;
    this.central = [];
  }

  push(part) {
    this.pending.push(part);
    this.offset += part.size !== undefined ? part.size : part.byteLength;
  }

  // What was added so far becomes one Blob, which the browser keeps out of
  // this process's memory: one per batch, not one per small file.
  seal() {
    if (this.pending.length === 0) return;
    this.parts.push(new Blob(this.pending));
    this.pending = [];
  }

  add(name, modified, isFolder, data, crc) {
    const nameBytes = new TextEncoder().encode(name + (isFolder ? '/' : ''));
    const size = isFolder ? 0 : data.size !== undefined ? data.size : data.byteLength;
    const known = modified !== 0xffffffff;
    const time = dosTime(known ? modified : 0);
    // The extended timestamp field: the modification time in UTC seconds.
    const extra = new Uint8Array(known ? 9 : 0);
    if (known) {
      const view = new DataView(extra.buffer);
      view.setUint16(0, 0x5455, true);
      view.setUint16(2, 5, true);
      extra[4] = 1;
      view.setUint32(5, modified, true);
    }
    const offset = this.offset;
    const header = new Uint8Array(30 + nameBytes.length + extra.length);
    const view = new DataView(header.buffer);
    view.setUint32(0, 0x04034b50, true);
    view.setUint16(4, 10, true);
    view.setUint16(6, 0x0800, true);  // names in UTF-8
    view.setUint16(8, 0, true);       // stored
    view.setUint16(10, time.time, true);
    view.setUint16(12, time.date, true);
    view.setUint32(14, crc >>> 0, true);
    view.setUint32(18, size, true);
    view.setUint32(22, size, true);
    view.setUint16(26, nameBytes.length, true);
    view.setUint16(28, extra.length, true);
    header.set(nameBytes, 30);
    header.set(extra, 30 + nameBytes.length);
    this.push(header);
    if (!isFolder) this.push(data);
    this.central.push({ nameBytes, extra, time, crc, size, offset, isFolder });
  }

  finish() {
    const start = this.offset;
    for (const entry of this.central) {
      const big = entry.offset >= 0xffffffff;
      const zip64 = new Uint8Array(big ? 12 : 0);
      if (big) {
        const view = new DataView(zip64.buffer);
        view.setUint16(0, 1, true);
        view.setUint16(2, 8, true);
        view.setBigUint64(4, BigInt(entry.offset), true);
      }
      const record = new Uint8Array(46 + entry.nameBytes.length + entry.extra.length + zip64.length);
      const view = new DataView(record.buffer);
      view.setUint32(0, 0x02014b50, true);
      view.setUint16(4, big ? 45 : 20, true);
      view.setUint16(6, big ? 45 : 10, true);
      view.setUint16(8, 0x0800, true);
      view.setUint16(10, 0, true);
      view.setUint16(12, entry.time.time, true);
      view.setUint16(14, entry.time.date, true);
      view.setUint32(16, entry.crc >>> 0, true);
      view.setUint32(20, entry.size, true);
      view.setUint32(24, entry.size, true);
      view.setUint16(28, entry.nameBytes.length, true);
      view.setUint16(30, entry.extra.length + zip64.length, true);
      view.setUint32(38, entry.isFolder ? 0x10 : 0, true);
      view.setUint32(42, big ? 0xffffffff : entry.offset, true);
      record.set(entry.nameBytes, 46);
      record.set(entry.extra, 46 + entry.nameBytes.length);
      record.set(zip64, 46 + entry.nameBytes.length + entry.extra.length);
      this.push(record);
    }
    const size = this.offset - start;
    const count = this.central.length;
    if (start >= 0xffffffff || count >= 0xffff) {
      const record = new Uint8Array(56 + 20);
      const view = new DataView(record.buffer);
      view.setUint32(0, 0x06064b50, true);
      view.setBigUint64(4, 44n, true);
      view.setUint16(12, 45, true);
      view.setUint16(14, 45, true);
      view.setBigUint64(24, BigInt(count), true);
      view.setBigUint64(32, BigInt(count), true);
      view.setBigUint64(40, BigInt(size), true);
      view.setBigUint64(48, BigInt(start), true);
      view.setUint32(56, 0x07064b50, true);
      view.setBigUint64(64, BigInt(this.offset), true);
      view.setUint32(72, 1, true);
      this.push(record);
    }
    const end = new Uint8Array(22);
    const view = new DataView(end.buffer);
    view.setUint32(0, 0x06054b50, true);
    view.setUint16(8, Math.min(count, 0xffff), true);
    view.setUint16(10, Math.min(count, 0xffff), true);
    view.setUint32(12, Math.min(size, 0xffffffff), true);
    view.setUint32(16, Math.min(start, 0xffffffff), true);
    this.push(end);
    this.seal();
    return new Blob(this.parts, { type: 'application/zip' });
  }
}

function stem(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

$('save-zip').addEventListener('click', async () => {
  setBusy(true);
  showMessage('');
  const zip = new ZipWriter();
  try {
    const text = await restoreAll(async (entry, reply) => {
      zip.add(entry.path.split('\\').join('/'), entry.modifiedTime, entry.isFolder, reply.data, reply.crc);
    }, () => zip.seal());
    // A cancelled zip is not offered: it would look complete.
    if (text === 'cancelled' || text === null) return;
    if (zip.central.length > 0) download(zip.finish(), stem(state.openFile.name) + '.zip');
    showMessage(text, null, text !== 'kDecrypted');
  } catch (error) {
    showMessage('kDecryptFailed', [String(error.message)], true);
  } finally {
    setBusy(false);
  }
});

async function saveOne(entry) {
  if (document.body.dataset.state === 'busy') return;
  setBusy(true);
  try {
    const worker = await openWorker();
    if (!worker) return;
    showProgress('kDecrypting', () => cancelWorker(worker));
    const reply = await request(worker, { cmd: 'one', id: entry.id }, ['one']);
    if (reply.ok) download(reply.blob, entryName(entry));
    else showMessage('kDecryptDamaged', null, true);
  } catch (error) {
    if (!(error instanceof Cancelled)) showMessage('kDecryptFailed', [String(error.message)], true);
  } finally {
    hideProgress();
    setBusy(false);
  }
}

// ---- making

function updateMakeChoice() {
  $('make-chosen').textContent = state.makeTops.join(', ');
  $('make-chosen-box').hidden = state.makeTops.length === 0;
  $('make-button').disabled = state.makeTops.length === 0;
}

function addMakeItems(items) {
  for (const item of items) {
    const top = item.path.split('/')[0];
    if (!state.makeTops.includes(top)) state.makeTops.push(top);
    state.makeItems.push(item);
  }
  updateMakeChoice();
  showMessage('');
}

$('make-clear').addEventListener('click', () => {
  state.makeItems = [];
  state.makeTops = [];
  updateMakeChoice();
});

$('make-pick-files').addEventListener('change', (event) => {
  addMakeItems([...event.target.files].map((file) => ({ path: file.name, file, modified: file.lastModified })));
  event.target.value = '';
});

$('make-pick-folder').addEventListener('change', (event) => {
  addMakeItems([...event.target.files].map((file) => ({
    path: file.webkitRelativePath || file.name, file, modified: file.lastModified,
  })));
  event.target.value = '';
});

// A dropped folder, walked with everything below it (empty folders too).
async function walkEntry(entry, path, out) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    out.push({ path, file, modified: file.lastModified });
    return;
  }
  const metadata = await new Promise((resolve) => entry.getMetadata(resolve, () => resolve(null)));
  out.push({ path, file: null, modified: metadata ? metadata.modificationTime.getTime() : 0 });
  const reader = entry.createReader();
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) break;
    for (const child of batch) await walkEntry(child, path + '/' + child.name, out);
  }
}

// The programs' generator (archive/password.h): 32 characters without
// look-alikes, 5 random bits each, so the 16 that make the key carry 80.
const kGeneratedAlphabet = '23456789abcdefghijkmnpqrstuvwxyz';
$('make-generate').addEventListener('click', () => {
  const bytes = crypto.getRandomValues(new Uint8Array(kMaxPassword));
  const password = Array.from(bytes, (b) => kGeneratedAlphabet[b & 31]).join('');
  bytes.fill(0);
  $('make-password').value = password;
  $('make-password2').value = password;
  $('make-generated-text').textContent = password;
  $('make-generated').hidden = false;
});

// Shown while it is the password in the fields.
$('make-password').addEventListener('input', () => { $('make-generated').hidden = true; });

$('make-button').addEventListener('click', async () => {
  const password = $('make-password').value;
  if (refusedPassword(password)) return;
  if (password !== $('make-password2').value) {
    showMessage('kPasswordMismatch', null, true);
    return;
  }
  setBusy(true);
  showMessage('');
  const worker = newWorker();
  showProgress('kEncrypting', () => cancelWorker(worker));
  try {
    const reply = await request(worker, {
      cmd: 'make', items: state.makeItems, tops: state.makeTops, password,
    }, ['made']);
    worker.terminate();
    if (reply.complete) download(reply.blob, reply.name);
    const failed = reply.itemsFailed.map((item) => item.path);
    showMessage(reply.text, failed, reply.text !== 'kEncrypted');
  } catch (error) {
    // A cancel leaves nothing and says nothing, as in the programs.
    if (!(error instanceof Cancelled)) showMessage('kEncryptFailed', [String(error.message)], true);
  } finally {
    hideProgress();
    setBusy(false);
  }
});

// ---- drops

function dropZone(element, onDrop) {
  element.addEventListener('dragover', (event) => {
    event.preventDefault();
    element.classList.add('over');
  });
  element.addEventListener('dragleave', () => element.classList.remove('over'));
  element.addEventListener('drop', (event) => {
    event.preventDefault();
    element.classList.remove('over');
    onDrop(event.dataTransfer);
  });
}
// A file dropped anywhere else must not replace the page.
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', (event) => event.preventDefault());

dropZone($('open-drop'), (transfer) => {
  if (transfer.files.length > 0) chooseArchive(transfer.files[0]);
});
$('open-pick').addEventListener('change', (event) => {
  if (event.target.files.length > 0) chooseArchive(event.target.files[0]);
  event.target.value = '';
});

dropZone($('make-drop'), async (transfer) => {
  const entries = [...transfer.items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
  const items = [];
  if (entries.length > 0) {
    for (const entry of entries) await walkEntry(entry, entry.name, items);
  } else {
    for (const file of transfer.files) items.push({ path: file.name, file, modified: file.lastModified });
  }
  addMakeItems(items);
});
