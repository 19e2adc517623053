// The page: the windows and the saving. The archive work happens in the
// worker (worker.js over the WebAssembly core); this side only chooses files,
// writes what the worker restored and shows the outcome in the programs' own
// words (TEXTS, from texts/ui_texts.def).
'use strict';

// A self-opening page carries its archive in an element before this script
// (platform/payload.h). It leaves the document at once, and the page as it
// came, without it, is kept to make new self-opening pages from: in two
// halves around the anchor where the element goes.
const kArchiveType = 'application/x-vallix-archive';
const kAnchor = '<!--vallix-' + 'archive-->';
const embedded = document.getElementById('vallix-archive');
if (embedded) embedded.remove();
const pageHalves = (() => {
  const html = '<!DOCTYPE html>\n' + document.documentElement.outerHTML;
  const at = html.indexOf(kAnchor);
  return at < 0 ? null : [html.slice(0, at + kAnchor.length), html.slice(at + kAnchor.length)];
})();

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
  openBase64Size: 0,  // the open file is the base64 of an archive of this size
  made: null,         // the archive just made: {blob, name, pageLimit}
  openPassword: '',
  entryCount: 0,     // rows of the listing; the worker holds them
  worker: null,      // the worker holding the open archive
  makeItems: [],     // {path, file (null for a folder), modified}
  makeTops: [],
};
window.vallixPage = state;

function setBusy(busy) {
  document.body.dataset.state = busy ? 'busy' : 'idle';
}
setBusy(false);

// The outcome goes beside the button that started the job (placeMessage),
// is scrolled into view and is read out by the live region.
function placeMessage(anchor) {
  anchor.insertAdjacentElement('afterend', $('message'));
}

function announce() {
  const box = $('message');
  $('announce').textContent = box.textContent;
  if (box.textContent) box.scrollIntoView({ block: 'nearest' });
}

// The outcome `name`, and the lines of `extra` under the heading `heading`
// (the items left out unless said; none when null).
function showMessage(name, extra, failed, heading = 'kWebItemsLeftOut') {
  const box = $('message');
  box.textContent = name ? t(name) : '';
  box.className = failed ? 'failed' : '';
  document.body.dataset.outcome = name || '';
  if (extra && extra.length) {
    const title = document.createElement('div');
    title.textContent = heading ? t(heading) : '';
    const list = document.createElement('ul');
    for (const line of extra) {
      const item = document.createElement('li');
      item.textContent = line;
      list.appendChild(item);
    }
    box.append(title, list);
  }
  announce();
}

// A fault of the page or the worker, with the error's name and message.
function showCrash(name, error) {
  const text = error instanceof Error && !error.fromWorker ? `${error.name}: ${error.message}` : String(error.message || error);
  showMessage(name, [text], true, 'kWebErrorDetails');
}

// ---- progress window

const progress = { start: 0, cancel: null };

function showProgress(titleName, onCancel) {
  // The keyboard comes back where it was when the window closes.
  progress.returnFocus = document.activeElement;
  progress.start = performance.now();
  progress.cancel = onCancel;
  $('progress-title').textContent = t(titleName);
  $('progress-bar').value = 0;
  $('progress-figures').textContent = '';
  $('progress').hidden = false;
  $('progress-cancel').focus();
}

function hideProgress() {
  if ($('progress').hidden) return;
  $('progress').hidden = true;
  progress.cancel = null;
  const back = progress.returnFocus;
  if (back && back.isConnected && !back.disabled) back.focus({ preventScroll: true });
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
    // A cancel that came while the page was saving: no answer would come.
    if (worker.ended) {
      reject(new Cancelled());
      return;
    }
    const listener = (event) => {
      const reply = event.data;
      if (reply.type === 'progress') {
        updateProgress(reply.done, reply.total);
        return;
      }
      if (reply.type === 'crash') {
        worker.removeEventListener('message', listener);
        reject(Object.assign(new Error(reply.text), { fromWorker: true }));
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

// A worker that may not read Blobs (WebKit, page opened from disk) asks the
// page for the bytes of a file it was given.
function newWorker() {
  const worker = new Worker(workerUrl);
  worker.addEventListener('message', async (event) => {
    const need = event.data;
    if (need.type !== 'need') return;
    try {
      const buffer = await need.file.slice(need.offset, need.offset + need.length).arrayBuffer();
      worker.postMessage({ cmd: 'bytes', id: need.id, buffer }, [buffer]);
    } catch (error) {
      worker.postMessage({ cmd: 'bytes', id: need.id, error: `${error.name}: ${error.message}` });
    }
  });
  return worker;
}

function cancelWorker(worker) {
  worker.terminate();
  if (worker.rowsGone) worker.rowsGone();
  worker.ended = true;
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

function chooseArchive(file, base64Size = 0) {
  state.openFile = file;
  state.openBase64Size = base64Size;
  clearListing();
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
  const reply = await request(worker, {
    cmd: 'open', file: state.openFile, password: state.openPassword, base64Size: state.openBase64Size,
  }, ['opened']);
  if (reply.error !== 0) {
    worker.terminate();
    showMessage(reply.text, null, true);
    return null;
  }
  state.worker = worker;
  state.entryCount = reply.count;
  return worker;
}

// The worker again after a cancel or a restore ended the last one; one
// opening at a time, as the listing may ask for rows while a job starts.
async function openWorker() {
  if (state.worker) return state.worker;
  if (!state.opening) state.opening = openArchive().finally(() => { state.opening = null; });
  return state.opening;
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

// ---- the listing: a window of rows over the worker's table. Only the rows
// in view (and a few beyond) exist, each asked of the worker when it comes
// into view; the page keeps a bounded cache of them.

const kOverscan = 8;
// Dropped whole past either: a row's path may be 32,000 units long.
const kCachedRows = 4000;
const kCachedUnits = 1 << 22;
const listing = {
  cache: new Map(),   // row index -> {id, isFolder, path, size, modifiedTime}
  cachedUnits: 0,     // of the paths in the cache
  shown: new Map(),   // row index -> element
  asking: false,      // one request to the worker at a time
  again: false,
  current: 0,         // the row the keyboard is on
};

// Rows from..from+count from the worker holding the archive (a new one after
// a restore ended the last).
async function askRows(from, count) {
  count = Math.max(0, Math.min(count, state.entryCount - from));
  if (count === 0) return [];
  const worker = await openWorker();
  if (!worker) return [];
  return new Promise((resolve, reject) => {
    const listener = (event) => {
      const reply = event.data;
      if (reply.type === 'crash') reject(new Error(reply.text));
      else if (reply.type !== 'rows' || reply.from !== from) return;
      worker.removeEventListener('message', listener);
      worker.rowsGone = null;
      resolve(reply.rows);
    };
    worker.addEventListener('message', listener);
    worker.rowsGone = () => resolve([]);
    worker.postMessage({ cmd: 'rows', from, count });
  });
}
state.rows = askRows;

function clearListing() {
  state.entryCount = 0;
  listing.cache.clear();
  listing.cachedUnits = 0;
  listing.shown.clear();
  listing.current = 0;
  $('entries-space').textContent = '';
}

function rowHeight() {
  return parseFloat(getComputedStyle($('entries-rows')).getPropertyValue('--row')) || 30;
}

function fillRow(element, entry) {
  const shown = entry.path.split('\\').join('/') + (entry.isFolder ? '/' : '');
  const name = document.createElement('span');
  name.setAttribute('role', 'gridcell');
  name.className = 'name';
  name.title = shown;
  if (entry.isFolder) {
    name.textContent = shown;
    name.classList.add('folder');
  } else {
    const link = document.createElement('button');
    link.className = 'link';
    link.tabIndex = -1;
    link.textContent = shown;
    link.addEventListener('click', () => saveOne(entry));
    name.appendChild(link);
  }
  const size = document.createElement('span');
  size.setAttribute('role', 'gridcell');
  size.className = 'size';
  size.textContent = entry.isFolder ? '' : formatBytes(entry.size);
  if (!entry.isFolder) size.title = entry.size + ' B';
  const modified = document.createElement('span');
  modified.setAttribute('role', 'gridcell');
  modified.className = 'time';
  modified.textContent = entry.modifiedTime === 0xffffffff ? '' : formatTime(entry.modifiedTime);
  const hadFocus = document.activeElement === element;
  element.replaceChildren(name, size, modified);
  element.classList.remove('loading');
  // The keyboard reached the row before its data: on to its button.
  if (hadFocus && !entry.isFolder) name.firstChild.focus({ preventScroll: true });
}

function makeRow(index) {
  const element = document.createElement('div');
  element.setAttribute('role', 'row');
  element.className = 'entry loading';
  element.tabIndex = -1;
  element.setAttribute('aria-rowindex', String(index + 2));
  element.dataset.index = String(index);
  const entry = listing.cache.get(index);
  if (entry) fillRow(element, entry);
  return element;
}

// Where the listing is: browsers cap an element's height, so a long one
// scrolls through a shorter space, `ratio` rows' heights per pixel.
const kMaxSpace = 8e6;
function listingView() {
  const box = $('entries-rows');
  const height = rowHeight();
  const whole = state.entryCount * height;
  const space = Math.min(whole, kMaxSpace);
  const view = box.clientHeight;
  const ratio = space > view ? Math.max(1, (whole - view) / (space - view)) : 1;
  return { box, height, space, ratio, top: box.scrollTop * ratio };
}

// The rows in view, made or dropped; those not known yet are asked for.
function renderRows() {
  const { box, height, space, top } = listingView();
  const rowsSpace = $('entries-space');
  const count = state.entryCount;
  const first = Math.max(0, Math.floor(top / height) - kOverscan);
  const last = Math.min(count, Math.ceil((top + box.clientHeight) / height) + kOverscan);
  for (const [index, element] of listing.shown) {
    if (index >= first && index < last) continue;
    if (element.contains(document.activeElement)) box.focus({ preventScroll: true });
    element.remove();
    listing.shown.delete(index);
  }
  let before = null;
  let missing = -1;
  for (let index = last - 1; index >= first; index--) {
    let element = listing.shown.get(index);
    if (!element) {
      element = makeRow(index);
      listing.shown.set(index, element);
      rowsSpace.insertBefore(element, before);
    } else if (element.classList.contains('loading') && listing.cache.has(index)) {
      fillRow(element, listing.cache.get(index));
    }
    if (!listing.cache.has(index)) missing = index;
    element.style.top = box.scrollTop + index * height - top + 'px';
    before = element;
  }
  rowsSpace.style.height = space + 'px';
  if (missing >= 0) fetchRows(missing, last - missing);
}

async function fetchRows(from, count) {
  if (listing.asking) {
    listing.again = true;
    return;
  }
  listing.asking = true;
  try {
    const rows = await askRows(from, count);
    const units = rows.reduce((sum, row) => sum + row.path.length, 0);
    if (listing.cache.size + rows.length > kCachedRows || listing.cachedUnits + units > kCachedUnits) {
      listing.cache.clear();
      listing.cachedUnits = 0;
    }
    rows.forEach((row, i) => listing.cache.set(from + i, row));
    listing.cachedUnits += units;
  } catch (error) {
    listing.again = false;
    return;
  } finally {
    listing.asking = false;
  }
  if (listing.again || listing.cache.has(from)) {
    listing.again = false;
    renderRows();
  }
}

let renderQueued = false;
function queueRender() {
  if (renderQueued) return;
  renderQueued = true;
  requestAnimationFrame(() => {
    renderQueued = false;
    renderRows();
  });
}
$('entries-rows').addEventListener('scroll', queueRender);
window.addEventListener('resize', queueRender);

// The keyboard in the listing: arrows, Home, End and the page keys move
// between rows; Enter or Space on a file saves it (its button).
function focusRow(index) {
  const box = $('entries-rows');
  const count = state.entryCount;
  if (count === 0) return;
  index = Math.max(0, Math.min(count - 1, index));
  listing.current = index;
  const { height, ratio, top } = listingView();
  const at = index * height;
  if (at < top) box.scrollTop = at / ratio;
  else if (at + height > top + box.clientHeight) box.scrollTop = (at + height - box.clientHeight) / ratio;
  renderRows();
  const element = listing.shown.get(index);
  if (!element) return;
  const target = element.querySelector('button') || element;
  target.focus({ preventScroll: true });
}

$('entries-rows').addEventListener('keydown', (event) => {
  const box = $('entries-rows');
  const page = Math.max(1, Math.floor(box.clientHeight / rowHeight()) - 1);
  const onRow = event.target !== box;
  const moves = {
    ArrowDown: onRow ? listing.current + 1 : listing.current,
    ArrowUp: onRow ? listing.current - 1 : listing.current,
    Home: 0,
    End: state.entryCount - 1,
    PageDown: listing.current + page,
    PageUp: listing.current - page,
  };
  if (event.key in moves) {
    event.preventDefault();
    focusRow(moves[event.key]);
  } else if ((event.key === 'Enter' || event.key === ' ') && !onRow) {
    event.preventDefault();
    focusRow(listing.current);
  } else if ((event.key === 'Enter' || event.key === ' ') && event.target.matches('[data-index]')) {
    // The row itself has the focus (a folder has no button): its button, if any.
    event.preventDefault();
    const button = event.target.querySelector('button');
    if (button) button.click();
  }
});

$('entries-rows').addEventListener('focusin', (event) => {
  const row = event.target.closest('[data-index]');
  if (row) listing.current = Number(row.dataset.index);
});

function showEntries() {
  const box = $('entries-rows');
  listing.cache.clear();
  listing.cachedUnits = 0;
  listing.shown.clear();
  listing.current = 0;
  $('entries-space').textContent = '';
  box.scrollTop = 0;
  $('entries').setAttribute('aria-rowcount', String(state.entryCount + 1));
  $('entries-box').hidden = false;
  $('save-folder').hidden = !window.showDirectoryPicker;
  renderRows();
}

// Says why a password cannot be used, if it cannot; true then.
function refusedPassword(password) {
  const problem = passwordProblem(password);
  if (!problem) return false;
  showMessage('');
  $('message').textContent = problem;
  $('message').className = 'failed';
  document.body.dataset.outcome = 'kPasswordTooLong';
  announce();
  return true;
}

$('open-button').addEventListener('click', async () => {
  placeMessage($('open-button'));
  const password = $('open-password').value;
  if (refusedPassword(password)) return;
  state.openPassword = password;
  if (state.worker) cancelWorker(state.worker);
  showMessage('');
  setBusy(true);
  try {
    if (await openArchive()) showEntries();
  } catch (error) {
    showCrash('kDecryptFailed', error);
  } finally {
    setBusy(false);
  }
});

// Restores every entry, handing each to `save` (the folder or the zip) as it
// comes, its bytes in `data` (a Blob, or a view of the batch's buffer);
// `batchDone` runs after each batch. The worker waits for the page between
// batches, so nothing piles up. With `pieces`, `save` also gets the pieces
// of a large entry (status 4, `data` a list of views, as for every entry
// then) and the entries that failed (3).
async function restoreAll(save, batchDone = () => {}, pieces = false) {
  const worker = await openWorker();
  if (!worker) return null;
  let cancelled = false;
  showProgress('kDecrypting', () => {
    cancelled = true;
    cancelWorker(worker);
  });
  try {
    for (let first = true; ; first = false) {
      const reply = await request(worker, { cmd: 'next', first, pieces }, ['entries']);
      for (const result of reply.batch) {
        const entry = result;
        if (result.status !== 1 && result.status !== 2 && !(pieces && (result.status === 3 || result.status === 4))) continue;
        try {
          await save(entry, result);
        } catch (error) {
          worker.postMessage({ cmd: 'saveFailed', id: entry.id, isFolder: entry.isFolder });
        }
      }
      await batchDone();
      // The written pieces' buffers go back to the worker for its next ones.
      if (pieces) {
        const buffers = [...new Set(reply.batch.flatMap((result) => (result.data || []).map((view) => view.buffer)))];
        worker.postMessage({ cmd: 'recycle', buffers }, buffers);
      }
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
  placeMessage($('save-actions'));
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
    showCrash('kDecryptFailed', error);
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

// Where a zip goes as it is written: a file of the browser's private file
// system where the page may make one (Firefox keeps every Blob in the page's
// own process, about the zip's size in all), else Blobs. Such a file stays
// until a later zip or the page's end (its download may still be reading
// it); those of other tabs are left for an hour.
const kZipPrefix = 'vallix-zip-';

async function zipFile() {
  try {
    const root = await navigator.storage.getDirectory();
    const old = [];
    for await (const name of root.keys()) {
      const made = Number(name.slice(kZipPrefix.length, -'.zip'.length));
      if (name.startsWith(kZipPrefix) && (name === state.lastZip || Date.now() - made > 3600000)) old.push(name);
    }
    for (const name of old) await root.removeEntry(name).catch(() => {});
    const name = `${kZipPrefix}${Date.now()}.zip`;
    const handle = await root.getFileHandle(name, { create: true });
    const writable = await handle.createWritable();
    state.lastZip = name;
    state.zipRoot = root;
    return { root, name, handle, writable };
  } catch (error) {
    return null;  // no private file system here (a page from disk in Chromium, WebKitGTK)
  }
}

function sizeOf(part) {
  return part.size !== undefined ? part.size : part.byteLength;
}

// The last zip's file goes with the page, as far as the browser lets an
// ending page finish.
window.addEventListener('pagehide', () => {
  if (state.lastZip) state.zipRoot.removeEntry(state.lastZip).catch(() => {});
});

class ZipWriter {
  constructor(file = null) {
    this.file = file;
    this.parts = [];
    this.pending = [];  // bytes not yet in a Blob
    this.offset = 0;
    this.central = [];
  }

  push(part) {
    this.pending.push(part);
    this.offset += sizeOf(part);
  }

  // What was added so far goes to the file, or becomes one Blob, which
  // Chromium keeps out of this process's memory: one per batch, not one per
  // small file.
  async seal() {
    if (this.pending.length === 0) return;
    const pending = this.pending;
    this.pending = [];
    if (this.file) {
      for (const part of pending) await this.file.writable.write(part);
    } else {
      this.parts.push(new Blob(pending));
    }
  }

  async discard() {
    if (!this.file) return;
    await this.file.writable.abort().catch(() => {});
    await this.file.root.removeEntry(this.file.name).catch(() => {});
  }

  // `data`: a Blob, a view or a list of views.
  add(name, modified, isFolder, data, crc) {
    const nameBytes = new TextEncoder().encode(name + (isFolder ? '/' : ''));
    const parts = isFolder ? [] : Array.isArray(data) ? data : [data];
    const size = parts.reduce((sum, part) => sum + sizeOf(part), 0);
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
    for (const part of parts) this.push(part);
    this.central.push({ nameBytes, extra, time, crc, size, offset, isFolder });
  }

  // An entry that comes in pieces (into the file only): its header first,
  // its CRC and size written over the header's at its end; one that fails
  // is cut off again.
  piece(name, modified, data, last, crc) {
    if (!this.open) {
      this.add(name, modified, false, [], 0);
      this.open = this.central[this.central.length - 1];
    }
    for (const part of data) {
      this.push(part);
      this.open.size += sizeOf(part);
    }
    if (last) return this.close(crc);
    return null;
  }

  async close(crc) {
    const entry = this.open;
    this.open = null;
    entry.crc = crc;
    await this.seal();
    const patch = new Uint8Array(12);
    const view = new DataView(patch.buffer);
    view.setUint32(0, crc >>> 0, true);
    view.setUint32(4, entry.size, true);
    view.setUint32(8, entry.size, true);
    await this.file.writable.write({ type: 'write', position: entry.offset + 14, data: patch });
    await this.file.writable.seek(this.offset);
  }

  async dropOpen() {
    if (!this.open) return;
    const entry = this.central.pop();
    this.open = null;
    await this.seal();
    await this.file.writable.truncate(entry.offset);
    this.offset = entry.offset;
  }

  async finish() {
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
    await this.seal();
    if (!this.file) return new Blob(this.parts, { type: 'application/zip' });
    await this.file.writable.close();
    return this.file.handle.getFile();
  }
}

function stem(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

$('save-zip').addEventListener('click', async () => {
  placeMessage($('save-actions'));
  setBusy(true);
  showMessage('');
  const zip = new ZipWriter(await zipFile());
  try {
    const text = await restoreAll(async (entry, reply) => {
      // Relative always: an empty name (a drive's root) adds nothing.
      const name = entry.path.split('\\').filter((part) => part !== '').join('/');
      if (reply.status === 3) return zip.dropOpen();
      if (name === '') return;
      // Into a file, a large entry as its pieces come; whole entries at once.
      if (reply.status === 4 || zip.open) return zip.piece(name, entry.modifiedTime, reply.data, reply.status === 1, reply.crc);
      return zip.add(name, entry.modifiedTime, entry.isFolder, reply.data, reply.crc);
    }, () => zip.seal(), Boolean(zip.file));
    // A cancelled zip is not offered: it would look complete.
    if (text === 'cancelled' || text === null || zip.central.length === 0) await zip.discard();
    if (text === 'cancelled' || text === null) return;
    if (zip.central.length > 0) download(await zip.finish(), stem(state.openFile.name) + '.zip');
    showMessage(text, null, text !== 'kDecrypted');
  } catch (error) {
    await zip.discard();
    showCrash('kDecryptFailed', error);
  } finally {
    setBusy(false);
  }
});

async function saveOne(entry) {
  if (document.body.dataset.state === 'busy') return;
  placeMessage($('save-actions'));
  setBusy(true);
  try {
    const worker = await openWorker();
    if (!worker) return;
    showProgress('kDecrypting', () => cancelWorker(worker));
    const reply = await request(worker, { cmd: 'one', id: entry.id }, ['one']);
    if (reply.ok) download(reply.blob, entryName(entry));
    else showMessage('kDecryptDamaged', null, true);
  } catch (error) {
    if (!(error instanceof Cancelled)) showCrash('kDecryptFailed', error);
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

function forgetMade() {
  state.made = null;
  $('make-page').hidden = true;
}

function addMakeItems(items) {
  forgetMade();
  for (const item of items) {
    const top = item.path.split('/')[0];
    if (!state.makeTops.includes(top)) state.makeTops.push(top);
    state.makeItems.push(item);
  }
  updateMakeChoice();
  showMessage('');
}

$('make-clear').addEventListener('click', () => {
  forgetMade();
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
  // Firefox's entries have no getMetadata: the folder's time is then unknown.
  const metadata = typeof entry.getMetadata === 'function'
    ? await new Promise((resolve) => entry.getMetadata(resolve, () => resolve(null))) : null;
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
  placeMessage($('make-button'));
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
    if (reply.complete) {
      download(reply.blob, reply.name);
      state.made = { blob: reply.blob, name: reply.name, pageLimit: reply.pageLimit };
      $('make-page').hidden = !pageHalves;
    }
    const failed = reply.itemsFailed.map((item) => item.path);
    showMessage(reply.text, failed, reply.text !== 'kEncrypted');
  } catch (error) {
    // A cancel leaves nothing and says nothing, as in the programs.
    if (!(error instanceof Cancelled)) showCrash('kEncryptFailed', error);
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

// A folder the browser does not let the page walk (Chromium, page opened
// from disk: EncodingError) is said by name, with the folder picker offered.
function folderDropRefused(names) {
  showMessage('kWebFolderDropRefused', names, true, null);
  const pick = document.createElement('button');
  pick.type = 'button';
  pick.id = 'message-pick-folder';
  pick.textContent = t('kWebPickFolder');
  pick.addEventListener('click', () => $('make-pick-folder').click());
  $('message').appendChild(pick);
}

// The same through a file system handle, where entries cannot be walked
// (the folder's time is unknown there).
async function walkHandle(handle, path, out) {
  if (handle.kind === 'file') {
    const file = await handle.getFile();
    out.push({ path, file, modified: file.lastModified });
    return;
  }
  out.push({ path, file: null, modified: 0 });
  for await (const [name, child] of handle.entries()) await walkHandle(child, path + '/' + name, out);
}

dropZone($('make-drop'), async (transfer) => {
  const files = [...transfer.files];
  // Both views of each item are taken now: they end with the drop event.
  const dropped = [...transfer.items].map((item) => ({
    entry: item.webkitGetAsEntry ? item.webkitGetAsEntry() : null,
    handle: item.getAsFileSystemHandle ? item.getAsFileSystemHandle().catch(() => null) : null,
  })).filter((item) => item.entry);
  const items = [];
  const refused = [];
  if (dropped.length > 0) {
    for (const { entry, handle } of dropped) {
      let walked = [];
      try {
        await walkEntry(entry, entry.name, walked);
      } catch (error) {
        walked = null;
      }
      if (!walked) {
        try {
          const found = await handle;
          if (found) await walkHandle(found, entry.name, walked = []);
        } catch (error) {
          walked = null;
        }
      }
      const file = !entry.isDirectory && files.find((f) => f.name === entry.name);
      if (walked) items.push(...walked);
      else if (file) items.push({ path: file.name, file, modified: file.lastModified });
      else refused.push(entry.name);
    }
  } else {
    for (const file of files) items.push({ path: file.name, file, modified: file.lastModified });
  }
  if (items.length) addMakeItems(items);
  if (refused.length) folderDropRefused(refused);
});

// ---- the self-opening page

// The archive as base64 pieces, each of a multiple of 3 bytes but the last.
async function base64Pieces(blob) {
  const kPiece = 3 << 20;
  const pieces = [];
  for (let at = 0; at < blob.size; at += kPiece) {
    const bytes = new Uint8Array(await blob.slice(at, at + kPiece).arrayBuffer());
    if (bytes.toBase64) {
      pieces.push(bytes.toBase64());
      continue;
    }
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    pieces.push(btoa(binary));
  }
  return pieces;
}

function attributeText(text) {
  return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// This page again with the archive just made inside: the element as
// `vallix html` writes it.
$('make-page').addEventListener('click', async () => {
  const made = state.made;
  if (!made || !pageHalves) return;
  if (made.blob.size > made.pageLimit) {
    showMessage('');
    $('message').textContent = t('kWebPageTooLargeBefore') + formatBytes(made.pageLimit) + t('kWebPageTooLargeAfter');
    $('message').className = 'failed';
    document.body.dataset.outcome = 'kWebPageTooLarge';
    return;
  }
  setBusy(true);
  try {
    const open = '<' + 'script type="' + kArchiveType + '" id="vallix-archive" data-name="' +
      attributeText(made.name) + '" data-size="' + made.blob.size + '">';
    const parts = [pageHalves[0], open, ...(await base64Pieces(made.blob)), '</' + 'script>', pageHalves[1]];
    download(new Blob(parts, { type: 'text/html' }), stem(made.name) + '.html');
  } finally {
    setBusy(false);
  }
});

// Opened as a self-opening page: its archive is chosen, with its name and
// size, and the password is asked for at once. The worker decodes the
// base64 as it reads; the text leaves this process for a Blob.
if (embedded) {
  const text = embedded.firstChild;
  const length = text ? text.length : 0;
  const parts = [];
  const kSlice = 4 << 20;
  for (let at = 0; at < length; at += kSlice) parts.push(text.substringData(at, Math.min(kSlice, length - at)));
  const name = embedded.dataset.name || 'archive.vxar';
  chooseArchive(new File(parts, name), Number(embedded.dataset.size));
  embedded.textContent = '';
  $('open-chosen').textContent = name + ' (' + formatBytes(Number(embedded.dataset.size)) + ')';
  document.body.dataset.selfOpening = 'true';
  $('open-password').focus();
}
