// The page's Web Worker: it runs the archive core (WebAssembly) on its one
// thread, reads the dropped files synchronously in large slices and hands
// what the core writes to the page as Blobs, which the browser keeps out of
// this process's memory. A cancel ends the worker from the page.
'use strict';

const reader = new FileReaderSync();
let core = null;
let source = null;       // the File being read
let entries = [];
let itemsFailed = [];

// A large slice per synchronous read: the core asks for a few bytes at a time.
const kReadAhead = 4 << 20;

self.vxReadSource = (offset, pointer, length) => {
  if (offset >= source.size) return 0;
  const bytes = reader.readAsArrayBuffer(source.slice(offset, offset + length));
  core.HEAPU8.set(new Uint8Array(bytes), pointer);
  return bytes.byteLength;
};
// Output gathers in a staging buffer that becomes one Blob when full: a Blob
// per small file would cost more than restoring it. Entries are slices.
const kStage = 8 << 20;
const stage = new Uint8Array(kStage);
let staged = 0;
let flushed = [];        // {blob, start}
let flushedBytes = 0;

function flush() {
  if (staged === 0) return;
  const blob = new Blob([stage.subarray(0, staged)]);
  // Reading a byte back waits until the browser holds the Blob: without
  // that wait, a large entry would pile up in this process faster than the
  // browser takes it over.
  reader.readAsArrayBuffer(blob.slice(staged - 1));
  flushed.push({ blob, start: flushedBytes });
  flushedBytes += staged;
  staged = 0;
}

function outputPosition() {
  return flushedBytes + staged;
}

function resetOutput() {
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
    entries = [];
    const password = utf16(message.password);
    const error = core._vx_open(source.size, password, message.password.length);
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
  next() {
    resetOutput();
    const batch = [];
    let done = false;
    while (batch.length < 256 && outputPosition() < (8 << 20)) {
      const start = outputPosition();
      const status = core._vx_next();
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
    const tail = stage.slice(0, staged);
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
  one(message) {
    resetOutput();
    const ok = core._vx_extract_one(message.id) === 1;
    flush();
    postMessage({ type: 'one', ok, blob: ok ? outputBlob(0, flushedBytes) : null, id: message.id });
    resetOutput();
  },
  make(message) {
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
    postMessage({ type: 'made', complete, text: result.slice(1), name, blob, itemsFailed });
  },
};

self.onmessage = (event) => {
  const message = event.data;
  const run = () => {
    try {
      handlers[message.cmd](message);
    } catch (error) {
      postMessage({ type: 'crash', text: String(error && error.stack || error) });
    }
  };
  ready.then(run);
};
// Messages wait for the module in the order they came.
const ready = VallixCore().then((module) => { core = module; });
