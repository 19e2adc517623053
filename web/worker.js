// The page's Web Worker: it runs the archive core (WebAssembly) on its one
// thread, reads an archive ahead of the core (a new archive's files in large
// synchronous slices) and hands what the core writes to the page as Blobs,
// which the browser keeps out of this process's memory. A cancel ends the
// worker from the page.
'use strict';

const reader = new FileReaderSync();
let core = null;
let source = null;       // the File being read
let entries = [];
let itemsFailed = [];

// A large slice per synchronous read of a new archive's files: the core asks
// for a few bytes at a time.
const kReadAhead = 4 << 20;

// The archive's bytes just ahead of the core, read asynchronously into one
// buffer used over and over while a restore runs. Synchronous reads each
// leave a new buffer behind that the browser does not collect while the
// core runs (a 1 GiB restore grew the process by hundreds of MiB), and are
// slower; they remain for what is not ahead (the table, a jump).
const kAhead = 8 << 20;
// The core's piece between reads ahead: with its stream buffer's 4 MiB fill
// (binding.cpp) and a unit, what it reads stays within kAhead.
const kPiece = 2 << 20;
const ahead = { start: 0, length: 0, bytes: new Uint8Array(kAhead), stream: null };

function openStream(at) {
  const body = source.slice(at).stream();
  try {
    return { position: at, byob: body.getReader({ mode: 'byob' }) };
  } catch (error) {
    return { position: at, reader: body.getReader(), pending: null };  // no byte streams
  }
}

// Up to `want` bytes of the stream into ahead.bytes at `offset`; 0 at the end.
async function streamInto(stream, offset, want) {
  let n = 0;
  if (stream.byob) {
    const { value, done } = await stream.byob.read(new Uint8Array(ahead.bytes.buffer, offset, want));
    if (value) ahead.bytes = new Uint8Array(value.buffer);  // the buffer comes back moved
    n = done || !value ? 0 : value.byteLength;
  } else {
    if (!stream.pending || stream.pending.length === 0) {
      const { value, done } = await stream.reader.read();
      if (done) return 0;
      stream.pending = value;
    }
    n = Math.min(want, stream.pending.length);
    ahead.bytes.set(stream.pending.subarray(0, n), offset);
    stream.pending = stream.pending.subarray(n);
  }
  stream.position += n;
  return n;
}

// Makes the kAhead bytes from `from` on (to the end of the file) ready.
async function readAhead(from) {
  if (from < 0 || from >= source.size) return;
  const end = Math.min(source.size, from + kAhead);
  if (from >= ahead.start && end <= ahead.start + ahead.length) return;
  let kept = 0;
  if (from >= ahead.start && from < ahead.start + ahead.length) {
    kept = ahead.start + ahead.length - from;
    ahead.bytes.copyWithin(0, from - ahead.start, from - ahead.start + kept);
  }
  ahead.start = from;
  ahead.length = kept;
  let at = from + kept;
  if (!ahead.stream || ahead.stream.position !== at) {
    if (ahead.stream) (ahead.stream.byob || ahead.stream.reader).cancel().catch(() => {});
    ahead.stream = openStream(at);
  }
  while (at < end) {
    const n = await streamInto(ahead.stream, ahead.length, end - at);
    if (n === 0) break;
    at += n;
    ahead.length += n;
  }
}

self.vxReadSource = (offset, pointer, length) => {
  if (offset >= source.size) return 0;
  if (offset >= ahead.start && offset < ahead.start + ahead.length) {
    const from = offset - ahead.start;
    const n = Math.min(length, ahead.length - from);
    core.HEAPU8.set(ahead.bytes.subarray(from, from + n), pointer);
    return n;
  }
  const bytes = reader.readAsArrayBuffer(source.slice(offset, offset + length));
  core.HEAPU8.set(new Uint8Array(bytes), pointer);
  return bytes.byteLength;
};

// Restores the current entry to its end, reading ahead between pieces;
// `status` is what beginning it answered. Its last status.
async function restoreEntry(status) {
  while (status === 4) {
    await settleOutput();
    await readAhead(core._vx_source_next());
    status = core._vx_continue(kPiece);
  }
  return status;
}

// Output gathers in a staging buffer that becomes one Blob when full: a Blob
// per small file would cost more than restoring it. Entries are slices.
const kStage = 8 << 20;
let stage = new Uint8Array(kStage);
let staged = 0;
let flushed = [];        // {blob, start}
let flushedBytes = 0;

// Blobs of a restore that the browser may not hold yet. A restore waits for
// them between pieces, all but the newest two, so the output never piles up
// in this process; a piece that inflates to more than kUnconfirmed of them
// waits at once. A make runs in one call and waits at each flush.
const kUnconfirmed = 8;
const unconfirmed = [];
let waitBetweenPieces = false;

function flush() {
  if (staged === 0) return;
  const blob = new Blob([stage.subarray(0, staged)]);
  if (waitBetweenPieces) unconfirmed.push(blob);
  if (!waitBetweenPieces || unconfirmed.length > kUnconfirmed) {
    // Reading a byte back waits until the browser holds the Blob.
    reader.readAsArrayBuffer(blob.slice(staged - 1));
    unconfirmed.length = 0;
  }
  flushed.push({ blob, start: flushedBytes });
  flushedBytes += staged;
  staged = 0;
}

async function settleOutput() {
  while (unconfirmed.length > 2) {
    const blob = unconfirmed.shift();
    await blob.slice(blob.size - 1).arrayBuffer();
  }
}

function outputPosition() {
  return flushedBytes + staged;
}

function resetOutput() {
  unconfirmed.length = 0;
  flushed = [];
  flushedBytes = 0;
  staged = 0;
}

// The output from `from` to `to` as one Blob (after flush()).
function outputBlob(from, to, type) {
  const pieces = [];
  for (const { blob, start } of flushed) {
    const end = start + blob.size;
    if (end <= from || start >= to) continue;
    pieces.push(blob.slice(Math.max(from, start) - start, Math.min(to, end) - start));
  }
  return new Blob(pieces, { type: type || 'application/octet-stream' });
}

self.vxWrite = (pointer, length) => {
  if (staged + length > kStage) flush();
  stage.set(core.HEAPU8.subarray(pointer, pointer + length), staged);
  staged += length;
};
let lastProgress = 0;
self.vxProgress = (done, total) => {
  const now = performance.now();
  if (done !== 0 && done < total && now - lastProgress < 100) return;
  lastProgress = now;
  postMessage({ type: 'progress', done, total });
};
self.vxEntry = (id, parentId, isFolder, path, size, modifiedTime) => {
  entries.push({ id, parentId, isFolder: isFolder !== 0, path, size, modifiedTime });
};
self.vxItemFailed = (path, problem) => {
  itemsFailed.push({ path: path.replace(/^\/in\//, ''), problem });
};

function utf16(text) {
  const pointer = core._malloc(text.length * 2 + 2);
  core.stringToUTF16(text, pointer, text.length * 2 + 2);
  return pointer;
}

// Files of a new archive as the core's file tree: /in/<top>/..., read through
// a cache of one large slice per file.
function mountItems(items) {
  const FS = core.FS;
  const WORKERFS = core.WORKERFS;
  if (!WORKERFS.reader) WORKERFS.reader = reader;
  const plainRead = WORKERFS.stream_ops.read;
  if (!WORKERFS.cachedRead) {
    WORKERFS.cachedRead = true;
    WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
      const node = stream.node;
      if (position >= node.size) return 0;
      let cache = node.readCache;
      if (!cache || position < cache.start || position + length > cache.start + cache.bytes.length) {
        if (length >= kReadAhead) return plainRead(stream, buffer, offset, length, position);
        const bytes = reader.readAsArrayBuffer(node.contents.slice(position, position + kReadAhead));
        cache = node.readCache = { start: position, bytes: new Uint8Array(bytes) };
      }
      const from = position - cache.start;
      const n = Math.min(length, cache.bytes.length - from);
      buffer.set(cache.bytes.subarray(from, from + n), offset);
      if (from + n >= cache.bytes.length) node.readCache = null;
      return n;
    };
  }
  try { FS.unmount('/in'); } catch (e) { /* first use */ }
  try { FS.mkdir('/in'); } catch (e) { /* already there */ }
  FS.mount(WORKERFS, {}, '/in');
  const root = FS.lookupPath('/in').node;
  const folders = { '': root };
  const ensure = (path) => {
    if (folders[path]) return folders[path];
    const cut = path.lastIndexOf('/');
    const parent = ensure(cut < 0 ? '' : path.slice(0, cut));
    const node = WORKERFS.createNode(parent, path.slice(cut + 1), WORKERFS.DIR_MODE, 0);
    folders[path] = node;
    return node;
  };
  for (const item of items) {
    if (item.file === null) {
      const node = ensure(item.path);
      if (item.modified) node.timestamp = item.modified;
    } else {
      const cut = item.path.lastIndexOf('/');
      const parent = ensure(cut < 0 ? '' : item.path.slice(0, cut));
      WORKERFS.createNode(parent, item.path.slice(cut + 1), WORKERFS.FILE_MODE, 0, item.file,
                          new Date(item.modified || item.file.lastModified));
    }
  }
}

const handlers = {
  open(message) {
    source = message.file;
    if (ahead.stream) (ahead.stream.byob || ahead.stream.reader).cancel().catch(() => {});
    Object.assign(ahead, { start: 0, length: 0, stream: null });
    entries = [];
    const password = utf16(message.password);
    const error = core._vx_open(source.size, password, message.password.length, message.base64Size || 0);
    core._free(password);
    if (error !== 0) {
      postMessage({ type: 'opened', error, text: core.UTF8ToString(core._vx_outcome(error)) });
      return;
    }
    const payload = core._vx_list();
    postMessage({ type: 'opened', error: 0, entries, payload });
  },
  // Restores entries until a batch is full: small files go to the page
  // together, a large one alone. What is still staged goes as one
  // transferred buffer, each entry in it a view: a Blob and a slice per
  // small file took more time than restoring it. An entry that reaches into
  // what was flushed is a Blob.
  async next(message) {
    if (message.first) core._vx_begin_restore();
    waitBetweenPieces = true;
    resetOutput();
    const batch = [];
    let done = false;
    while (batch.length < 256 && outputPosition() < (8 << 20)) {
      const start = outputPosition();
      const status = await restoreEntry(core._vx_next());
      if (status === 0) {
        done = true;
        break;
      }
      const result = { status, id: core._vx_entry_id() };
      if (status === 1) {
        result.crc = core._vx_entry_crc() >>> 0;
        result.range = [start, outputPosition()];
      }
      batch.push(result);
    }
    const tailStart = flushedBytes;
    // A full stage goes to the page as it is, a small tail as a copy.
    let tail = stage.subarray(0, staged);
    if (staged > (kStage >> 2)) stage = new Uint8Array(kStage);
    else tail = tail.slice();
    for (const result of batch) {
      if (!result.range) continue;
      const [from, to] = result.range;
      delete result.range;
      if (from >= tailStart) {
        result.data = new Uint8Array(tail.buffer, from - tailStart, to - from);
        continue;
      }
      const pieces = [outputBlob(from, Math.min(to, tailStart))];
      if (to > tailStart) pieces.push(tail.subarray(0, to - tailStart));
      result.data = new Blob(pieces);
    }
    resetOutput();
    const reply = { type: 'entries', batch, done };
    if (done) reply.text = core.UTF8ToString(core._vx_outcome(0));
    postMessage(reply, [tail.buffer]);
  },
  outcome() {
    postMessage({ type: 'outcome', text: core.UTF8ToString(core._vx_outcome(0)) });
  },
  saveFailed(message) {
    core._vx_save_failed(message.id, message.isFolder ? 1 : 0);
  },
  async one(message) {
    waitBetweenPieces = true;
    resetOutput();
    const ok = (await restoreEntry(core._vx_extract_one(message.id))) === 1;
    flush();
    postMessage({ type: 'one', ok, blob: ok ? outputBlob(0, flushedBytes) : null, id: message.id });
    resetOutput();
  },
  make(message) {
    waitBetweenPieces = false;
    itemsFailed = [];
    resetOutput();
    mountItems(message.items);
    const tops = message.tops.map((name) => '/in/' + name);
    const first = utf16(tops[0]);
    const name = core.UTF16ToString(core._vx_archive_name(first, tops[0].length));
    core._free(first);
    const joined = tops.join('\0');
    const paths = utf16(joined);
    const password = utf16(message.password);
    const result = core.UTF8ToString(
      core._vx_make(password, message.password.length, paths, joined.length));
    core._free(paths);
    core._free(password);
    const complete = result[0] === '1';
    flush();
    const blob = complete ? outputBlob(0, flushedBytes) : null;
    resetOutput();
    postMessage({
      type: 'made', complete, text: result.slice(1), name, blob, itemsFailed,
      pageLimit: core._vx_page_archive_limit(),
    });
  },
};

// Messages are handled one after the other, in the order they came, once
// the module is ready: a restore waits between its pieces.
let queue = VallixCore().then((module) => { core = module; });
self.onmessage = (event) => {
  const message = event.data;
  queue = queue.then(async () => {
    try {
      await handlers[message.cmd](message);
    } catch (error) {
      postMessage({ type: 'crash', text: String(error && error.stack || error) });
    }
  });
};
