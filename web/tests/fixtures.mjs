// Fixtures the browser tests share: a small tree, a vector's expected tree,
// a Windows PE carrying an archive, a large archive, a changed page.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

import { pageFile, vallix, vectors, work } from './harness.mjs';

// A tree with nested and empty folders, Japanese names, a file across
// several units and an empty file; times set to whole seconds.
export function makeTree(folder) {
  fs.rmSync(folder, { recursive: true, force: true });
  const files = {
    'a.txt': Buffer.from('hello from the page\n'),
    'sub/b.bin': crypto.randomBytes(300000),
    'sub/深い/メモ.txt': Buffer.from('日本語の内容\n'.repeat(5000)),
    'empty.dat': Buffer.alloc(0),
  };
  let time = 1600000000;
  for (const [name, data] of Object.entries(files)) {
    const full = path.join(folder, name);
    fs.mkdirSync(path.dirname(full), { recursive: true });
    fs.writeFileSync(full, data);
    fs.utimesSync(full, time, time);
    time += 1000;
  }
  fs.mkdirSync(path.join(folder, 'sub/空'), { recursive: true });
  return folder;
}

// The expected tree of a .case file, as the zip and folder trees spell it.
export function readCase(name) {
  const expected = { password: '', outcome: '', error: '', tree: {} };
  for (const line of fs.readFileSync(path.join(vectors, name + '.case'), 'utf8').split('\n')) {
    if (line.startsWith('#') || !line.includes(': ')) continue;
    const cut = line.indexOf(': ');
    const key = line.slice(0, cut);
    const value = line.slice(cut + 2);
    if (key === 'file') {
      const [sha, size, time, ...rest] = value.split(' ');
      expected.tree[rest.join(' ')] = `${sha} ${size} ${time}`;
    } else if (key === 'folder') {
      expected.tree[value] = 'folder';
    } else {
      expected[key] = value;
    }
  }
  return expected;
}

// A minimal PE32+ file whose resource section holds the payload as "DATA"
// "0", "1", ... (language 1041), laid out as the Windows resource compiler does.
export function makePe(chunks, ranges = chunks.map((chunk, i) => ({ chunk: i, offset: 0, length: chunk.length }))) {
  const strings = ['DATA', ...ranges.map((_, i) => String(i))];
  const u16 = (n) => { const b = Buffer.alloc(2); b.writeUInt16LE(n); return b; };
  const u32 = (n) => { const b = Buffer.alloc(4); b.writeUInt32LE(n >>> 0); return b; };
  const dir = (named, ids) => Buffer.concat([Buffer.alloc(12), u16(named), u16(ids)]);
  const n = ranges.length;
  // Layout: root dir (1 named) | DATA dir (n named) | n language dirs (1 id) | n data entries | strings | data
  const rootSize = 16 + 8;
  const typeSize = 16 + 8 * n;
  const langSize = 16 + 8;
  const typeAt = rootSize;
  const langAt = typeAt + typeSize;
  const entryAt = langAt + langSize * n;
  let stringAt = entryAt + 16 * n;
  const stringOffsets = [];
  const stringBytes = [];
  for (const s of strings) {
    stringOffsets.push(stringAt);
    const b = Buffer.concat([u16(s.length), Buffer.from(s, 'utf16le')]);
    stringBytes.push(b);
    stringAt += b.length;
  }
  let dataAt = (stringAt + 15) & ~15;
  const sectionRva = 0x1000;
  const parts = [dir(1, 0), u32(0x80000000 | stringOffsets[0]), u32(0x80000000 | typeAt), dir(n, 0)];
  ranges.forEach((_, i) => parts.push(u32(0x80000000 | stringOffsets[i + 1]), u32(0x80000000 | (langAt + langSize * i))));
  ranges.forEach((_, i) => parts.push(dir(0, 1), u32(1041), u32(entryAt + 16 * i)));
  const dataOffsets = [];
  for (const chunk of chunks) {
    dataOffsets.push(dataAt);
    dataAt = (dataAt + chunk.length + 7) & ~7;
  }
  ranges.forEach((r) => parts.push(u32(sectionRva + dataOffsets[r.chunk] + r.offset), u32(r.length), u32(0), u32(0)));
  parts.push(...stringBytes);
  const section = Buffer.alloc(dataAt);
  Buffer.concat(parts).copy(section, 0);
  chunks.forEach((chunk, i) => chunk.copy(section, dataOffsets[i]));

  const headersSize = 0x400;
  const header = Buffer.alloc(headersSize);
  header.write('MZ', 0);
  header.writeUInt32LE(0x80, 0x3c);
  header.write('PE\0\0', 0x80, 'latin1');
  header.writeUInt16LE(0x8664, 0x84);
  header.writeUInt16LE(1, 0x86);          // sections
  header.writeUInt16LE(240, 0x94);        // optional header size
  const optional = 0x98;
  header.writeUInt16LE(0x20b, optional);  // PE32+
  header.writeUInt32LE(16, optional + 108);  // data directories
  header.writeUInt32LE(sectionRva, optional + 112 + 16);
  header.writeUInt32LE(section.length, optional + 112 + 20);
  const table = optional + 240;
  header.write('.rsrc', table, 'latin1');
  header.writeUInt32LE(section.length, table + 8);
  header.writeUInt32LE(sectionRva, table + 12);
  header.writeUInt32LE(section.length, table + 16);
  header.writeUInt32LE(headersSize, table + 20);
  return Buffer.concat([header, section]);
}

// An archive of about `mib` MiB (incompressible data), made once by vallix
// and kept for later runs.
export function largeArchive(mib, password) {
  const folder = path.join(work, `large-${mib}`);
  const archive = path.join(folder, `large-${mib}.vxar`);
  const data = path.join(folder, 'data', 'data.bin');
  if (fs.existsSync(archive) && fs.existsSync(data)) return { archive, data };
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(path.dirname(data), { recursive: true });
  execFileSync('sh', ['-c', `head -c ${mib}M /dev/urandom > '${data}'`]);
  assert.equal(vallix(['encrypt', '-q', '-o', archive, data], password), 0);
  return { archive, data };
}

// A copy of the page whose script is changed by `change`, its policy's hash
// made anew.
export function pageVariant(name, change) {
  const html = fs.readFileSync(pageFile, 'utf8');
  const open = html.lastIndexOf('<script>') + '<script>'.length;
  const close = html.lastIndexOf('</script>');
  const script = change(html.slice(open, close));
  assert.notEqual(script, html.slice(open, close), `${name}: the change applies`);
  const hash = 'sha256-' + crypto.createHash('sha256').update(script, 'utf8').digest('base64');
  const file = path.join(work, `vallix-${name}.html`);
  fs.writeFileSync(file, (html.slice(0, open) + script + html.slice(close))
    .replace(/'sha256-[A-Za-z0-9+/=]+'/, `'${hash}'`));
  return 'file://' + file;
}
