// The page's Web Worker: it runs the archive core (WebAssembly) on its one
// thread, reads an archive ahead of the core (a new archive's files in large
// synchronous slices) and hands what the core writes to the page as Blobs,
// which the browser keeps out of this process's memory. A cancel ends the
// worker from the page.
'use strict';

const reader = new FileReaderSync();

// Whether this worker may read a Blob at all: WebKit refuses every read in a
// worker of a page opened from disk, even of a Blob the worker made itself.
// Then the page's main thread reads the files and sends their bytes
// (`fetchBytes`), and nothing here reads a Blob.
const blobsReadable = (() => {
  try {
    reader.readAsArrayBuffer(new Blob([new Uint8Array(1)]));
    return true;
  } catch (error) {
    return false;
  }
})();
const fed = { next: 0, waiting: new Map() };

// `length` bytes of `file` from `offset`, read by the page.
function fetchBytes(file, offset, length) {
  return new Promise((resolve, reject) => {
    const id = ++fed.next;
    fed.waiting.set(id, { resolve, reject });
    postMessage({ type: 'need', id, file, offset, length });
  });
}

// What the core reads outside the read-ahead (the header, the table, a
// jump), in blocks the page read for it: an operation that meets a block
// not read yet stops short, and runs again once the page has read it.
const kBlock = 1 << 20;
const fedBlocks = new Map();
let missed = null;
let lastFetchEnd = -1;
let fetchGrowth = 1;

async function withFedSource(run) {
  if (blobsReadable) return run();
  try {
    for (;;) {
      missed = null;
      const result = run();
      if (!missed) return result;
      // Reads that go on where the last ended take ever larger steps.
      fetchGrowth = missed.offset === lastFetchEnd ? Math.min(fetchGrowth * 2, 32) : 1;
      const start = Math.floor(missed.offset / kBlock) * kBlock;
      const end = Math.min(source.size, Math.max(missed.offset + missed.length, start + fetchGrowth * kBlock));
      const bytes = await fetchBytes(source, start, end - start);
      for (let at = 0; at < bytes.length; at += kBlock) {
        fedBlocks.set((start + at) / kBlock, bytes.subarray(at, Math.min(at + kBlock, bytes.length)));
      }
      lastFetchEnd = end;
    }
  } finally {
    fedBlocks.clear();
  }
}

// A read of the fed source; what it could not find is `missed`.
function fedRead(offset, pointer, length) {
  let n = 0;
  while (n < length && offset + n < source.size) {
    const block = fedBlocks.get(Math.floor((offset + n) / kBlock));
    if (!block) {
      missed = missed || { offset: offset + n, length: length - n };
      break;
    }
    const from = (offset + n) % kBlock;
    const count = Math.min(length - n, block.length - from);
    core.HEAPU8.set(block.subarray(from, from + count), pointer + n);
    n += count;
  }
  return n;
}

// The core's reads of a restore are all ahead of it when fed; one that is
// not is a fault of this worker, said as such.
function checkFed() {
  if (missed) throw new Error(`read outside the read-ahead at ${missed.offset}`);
}
let core = null;
let source = null;       // the File being read
// The row the core told last (vxRow).
let lastRow = null;
let itemsFailed = [];
let carried = 0;         // 4 when a batch of pieces ended inside an entry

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
  if (!blobsReadable) {
    const bytes = await fetchBytes(source, at, end - at);
    ahead.bytes.set(bytes, ahead.length);
    ahead.length += bytes.length;
    return;
  }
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
  if (!blobsReadable) return fedRead(offset, pointer, length);
  const bytes = reader.readAsArrayBuffer(source.slice(offset, offset + length));
  core.HEAPU8.set(new Uint8Array(bytes), pointer);
  return bytes.byteLength;
};

// Restores the current entry to its end, reading ahead between pieces;
// `status` is what beginning it answered. Its last status.
// Stops early, the entry still going (4), once the output reaches `until`.
async function restoreEntry(status, until = Infinity) {
  while (status === 4 && outputPosition() < until) {
    await settleOutput();
    await readAhead(core._vx_source_next());
    missed = null;
    status = core._vx_continue(kPiece);
    checkFed();
  }
  return status;
}

// Output gathers in a staging buffer that becomes one Blob when full: a Blob
// per small file would cost more than restoring it. Entries are slices.
const kStage = 8 << 20;
let stage = new Uint8Array(kStage);
let staged = 0;
// Stages the page gave back after writing them (pieces): garbage is what
// Firefox keeps longest.
const spare = [];
const newStage = () => spare.pop() || new Uint8Array(kStage);
let flushed = [];        // {blob, start}, or {bytes, start} for pieces
let flushedBytes = 0;

// Blobs of a restore that the browser may not hold yet. A restore waits for
// them between pieces, all but the newest two, so the output never piles up
// in this process; a piece that inflates to more than kUnconfirmed of them
// waits at once. A make runs in one call and waits at each flush.
const kUnconfirmed = 8;
const unconfirmed = [];
let waitBetweenPieces = false;

// A restore for a page that writes a file as the bytes come (`pieces`)
// gets them as buffers, never as Blobs: Firefox keeps a Blob in this
// process until it is collected, long after the page wrote it.
let piecesMode = false;

function flush() {
  if (staged === 0) return;
  if (piecesMode) {
    flushed.push({ bytes: stage.subarray(0, staged), start: flushedBytes });
    stage = newStage();
    flushedBytes += staged;
    staged = 0;
    return;
  }
  const blob = new Blob([stage.subarray(0, staged)]);
  if (waitBetweenPieces) unconfirmed.push(blob);
  // A worker that reads no Blob cannot wait for one.
  if (!blobsReadable) unconfirmed.length = 0;
  else if (!waitBetweenPieces || unconfirmed.length > kUnconfirmed) {
    // Reading a byte back waits until the browser holds the Blob.
    reader.readAsArrayBuffer(blob.slice(staged - 1));
    unconfirmed.length = 0;
  }
  flushed.push({ blob, start: flushedBytes });
  flushedBytes += staged;
  staged = 0;
}

async function settleOutput() {
  while (blobsReadable && unconfirmed.length > 2) {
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

// The output from `from` to `to` as views of the flushed buffers, the
// buffers for the transfer into `buffers`.
function outputViews(from, to, buffers) {
  const views = [];
  for (const { bytes, start } of flushed) {
    const end = start + bytes.length;
    if (end <= from || start >= to) continue;
    views.push(bytes.subarray(Math.max(from, start) - start, Math.min(to, end) - start));
    if (!buffers.includes(bytes.buffer)) buffers.push(bytes.buffer);
  }
  return views;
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
self.vxRow = (id, isFolder, path, size, modifiedTime) => {
  lastRow = { id, isFolder: isFolder !== 0, path, size, modifiedTime };
};
self.vxItemFailed = (path, problem) => {
  itemsFailed.push({ path: path.replace(/^\/in\//, ''), problem });
};

function utf16(text) {
  const pointer = core._malloc(text.length * 2 + 2);
  core.stringToUTF16(text, pointer, text.length * 2 + 2);
  return pointer;
}

// A fed worker holds each file's bytes (see `fedItems`): a slice of them is
// already what a read gives.
function readItem(piece) {
  return blobsReadable ? reader.readAsArrayBuffer(piece) : piece;
}

// A fed worker has every file read by the page before the core runs (it
// reads them in one synchronous call): the bytes with the File's size.
async function fedItems(items) {
  if (blobsReadable) return;
  for (const item of items) {
    if (item.file === null) continue;
    const bytes = await fetchBytes(item.file, 0, item.file.size);
    const lastModified = item.file.lastModified;
    item.file = Object.assign(bytes, { size: bytes.length, lastModified });
  }
}

// Files of a new archive as the core's file tree: /in/<top>/..., read through
// a cache of one large slice per file.
function mountItems(items) {
  const FS = core.FS;
  const WORKERFS = core.WORKERFS;
  if (!WORKERFS.reader) WORKERFS.reader = blobsReadable ? reader : { readAsArrayBuffer: readItem };
  const plainRead = WORKERFS.stream_ops.read;
  if (!WORKERFS.cachedRead) {
    WORKERFS.cachedRead = true;
    WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
      const node = stream.node;
      if (position >= node.size) return 0;
      let cache = node.readCache;
      if (!cache || position < cache.start || position + length > cache.start + cache.bytes.length) {
        if (length >= kReadAhead) return plainRead(stream, buffer, offset, length, position);
        const bytes = readItem(node.contents.slice(position, position + kReadAhead));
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
  async open(message) {
    source = message.file;
    if (ahead.stream) (ahead.stream.byob || ahead.stream.reader).cancel().catch(() => {});
    Object.assign(ahead, { start: 0, length: 0, stream: null });
    const password = utf16(message.password);
    const opened = await withFedSource(() => {
      const error = core._vx_open(source.size, password, message.password.length, message.base64Size || 0);
      return { error, count: error === 0 ? core._vx_list() : 0 };
    });
    core._free(password);
    const { error, count } = opened;
    if (error !== 0) {
      postMessage({ type: 'opened', error, text: core.UTF8ToString(core._vx_outcome(error)) });
      return;
    }
    postMessage({ type: 'opened', error: 0, count });
  },
  // The listing's rows from..from+count, built by the core as they are asked
  // for: the page holds only those it shows.
  rows(message) {
    const rows = [];
    for (let i = message.from; i < message.from + message.count && core._vx_row(i); i++) rows.push(lastRow);
    postMessage({ type: 'rows', from: message.from, rows });
  },
  // Restores entries until a batch is full: small files go to the page
  // together, a large one alone. What is still staged goes as one
  // transferred buffer, each entry in it a view: a Blob and a slice per
  // small file took more time than restoring it. An entry that reaches into
  // what was flushed is a Blob.
  // With `pieces`, a large entry comes in pieces over several batches
  // (status 4 until its last), and every entry's data is a list of views.
  async next(message) {
    if (message.first) {
      await withFedSource(() => core._vx_begin_restore());
      carried = 0;
    }
    waitBetweenPieces = true;
    piecesMode = Boolean(message.pieces);
    resetOutput();
    const batch = [];
    let done = false;
    const kBatch = 8 << 20;
    while (batch.length < 256 && outputPosition() < kBatch) {
      const start = outputPosition();
      let status = carried;
      carried = 0;
      if (status !== 4) {
        if (!blobsReadable) await readAhead(core._vx_source_next());
        missed = null;
        status = core._vx_next();
        checkFed();
      }
      status = await restoreEntry(status, piecesMode ? kBatch : Infinity);
      if (status === 0) {
        done = true;
        break;
      }
      core._vx_current_row();
      const result = { status, id: lastRow.id, path: lastRow.path, isFolder: lastRow.isFolder, modifiedTime: lastRow.modifiedTime };
      if (status === 4) {
        carried = 4;
        result.range = [start, outputPosition()];
      }
      if (status === 1) {
        result.crc = core._vx_entry_crc() >>> 0;
        result.range = [start, outputPosition()];
      }
      batch.push(result);
    }
    const tailStart = flushedBytes;
    // A full stage goes to the page as it is, a small tail as a copy.
    let tail = stage.subarray(0, staged);
    if (piecesMode || staged > (kStage >> 2)) stage = newStage();
    else tail = tail.slice();
    const buffers = [tail.buffer];
    for (const result of batch) {
      if (!result.range) continue;
      const [from, to] = result.range;
      delete result.range;
      if (piecesMode) {
        result.data = outputViews(from, Math.min(to, tailStart), buffers);
        if (to > tailStart) result.data.push(new Uint8Array(tail.buffer, Math.max(0, from - tailStart), to - Math.max(from, tailStart)));
        continue;
      }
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
    postMessage(reply, buffers);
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
    const begun = await withFedSource(() => core._vx_extract_one(message.id));
    const ok = (await restoreEntry(begun)) === 1;
    flush();
    postMessage({ type: 'one', ok, blob: ok ? outputBlob(0, flushedBytes) : null, id: message.id });
    resetOutput();
  },
  async make(message) {
    waitBetweenPieces = false;
    itemsFailed = [];
    resetOutput();
    await fedItems(message.items);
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

// The error's name and message first: WebKit's stack holds neither.
function describeError(error) {
  if (!(error instanceof Error)) return String(error);
  const head = `${error.name}: ${error.message}`;
  const stack = String(error.stack || '');
  if (stack.startsWith(head)) return stack;
  return stack ? head + '\n' + stack : head;
}

// Messages are handled one after the other, in the order they came, once
// the module is ready: a restore waits between its pieces.
let queue = VallixCore().then((module) => { core = module; });
self.onmessage = (event) => {
  const message = event.data;
  if (message.cmd === 'recycle') {
    for (const buffer of message.buffers) if (buffer.byteLength === kStage && spare.length < 4) spare.push(new Uint8Array(buffer));
    return;
  }
  // Bytes the page read for a request waiting in the queue.
  if (message.cmd === 'bytes') {
    const waiting = fed.waiting.get(message.id);
    fed.waiting.delete(message.id);
    if (message.error) waiting.reject(new Error(message.error));
    else waiting.resolve(new Uint8Array(message.buffer));
    return;
  }
  queue = queue.then(async () => {
    try {
      await handlers[message.cmd](message);
    } catch (error) {
      postMessage({ type: 'crash', text: describeError(error) });
    }
  });
};
