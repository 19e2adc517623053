// vallix.html in a real headless chromium: the archive vectors, both ways
// with the native vallix, self-extracting files, errors, cancel, a large
// archive's memory, English, and no network at all.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  artifacts, browserMemory, chooseArchive, cli, downloaded, downloadsAfter, folderTree, launch,
  messages, openPage, pageFile, pageUrl, requests, root, saveFolder, saveZip, serve, sha256File,
  vallix, vectors, waitIdle, withoutTimes, work,
} from './harness.mjs';

const password = 'secret-パス';
let browser;
let server;

before(async () => {
  assert.ok(fs.existsSync(pageFile), `no page at ${pageFile}`);
  browser = await launch('ja-JP');
  server = await serve();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.server.close();
});

// ---- fixtures

// A tree with nested and empty folders, Japanese names, a file across
// several units and an empty file; times set to whole seconds.
function makeTree(folder) {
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

// Small files on both sides of one larger than the worker's 8 MiB stage: a
// batch whose first files go out in a flushed Blob and whose large file
// spans that Blob and the staged rest; the files after it come in a batch of
// views of one buffer.
function makeMixedTree(folder) {
  fs.rmSync(folder, { recursive: true, force: true });
  const files = { 'b-large.bin': crypto.randomBytes(9 << 20) };
  for (let i = 0; i < 30; i++) {
    const name = String(i).padStart(2, '0');
    files[`a-small/${name}.bin`] = crypto.randomBytes(20000 + 977 * i);
    files[`c-small/${name}.txt`] = Buffer.from(`line ${i}\n`.repeat(3000 + 50 * i));
  }
  files['c-small/empty'] = Buffer.alloc(0);
  for (const [name, data] of Object.entries(files)) {
    const full = path.join(folder, name);
    fs.mkdirSync(path.dirname(full), { recursive: true });
    fs.writeFileSync(full, data);
    fs.utimesSync(full, 1600000000, 1600000000);
  }
  return folder;
}

// The expected tree of a .case file, as the zip and folder trees spell it.
function readCase(name) {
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

// The page's text for a run's outcome, as decryptionMessage chooses it.
function expectedText(outcome, error) {
  if (outcome === 'Extracted') return 'kDecrypted';
  if (outcome === 'PartlySkipped') return 'kDecryptPartlySkipped';
  if (outcome === 'Failed') {
    if (error === 'WrongPassword') return 'kDecryptWrongPassword';
    if (error === 'Damaged' || error === 'NotArchive') return 'kDecryptDamaged';
    return 'kDecryptFailed';
  }
  return '';
}

// ---- the archive vectors

const cases = fs.readdirSync(vectors).filter((n) => n.endsWith('.case')).map((n) => n.slice(0, -5)).sort();

test('the vector folder holds cases', () => assert.ok(cases.length > 0));

// One page for every vector: each case chooses its archive afresh.
let vectorPage = null;

for (const name of cases) {
  test(`vector ${name}: outcome, listing and restored tree (zip route)`, async () => {
    const expected = readCase(name);
    if (!vectorPage) vectorPage = await openPage(browser);
    const { page, downloads } = vectorPage;
    const opened = await chooseArchive(page, path.join(vectors, name + '.vxar'), expected.password);
    const wanted = expectedText(expected.outcome, expected.error);
    if (!opened.listed) {
      // Refused at once: the message, no entries, nothing saved.
      assert.equal(opened.outcome, wanted);
      assert.equal(opened.text, messages[wanted]);
      assert.deepEqual(expected.tree, {});
      return;
    }
    // Every expected entry is listed with its size and time.
    for (const [entryPath, value] of Object.entries(expected.tree)) {
      const entry = opened.entries.find((e) => e.path === entryPath.split('/').join('\\'));
      assert.ok(entry, `${entryPath} listed`);
      if (value !== 'folder') {
        const [, size, time] = value.split(' ');
        assert.equal(entry.size, Number(size));
        assert.equal(entry.modifiedTime, Number(time));
      }
    }
    const before = fs.readdirSync(downloads);
    const zipName = Object.keys(expected.tree).length ? name + '.zip' : null;
    const { result, tree } = await saveZip(page, downloads, zipName);
    assert.equal(result.name, wanted);
    assert.equal(result.text, wanted ? messages[wanted] : '');
    if (tree) assert.deepEqual(tree, expected.tree);
    else assert.deepEqual(await downloadsAfter(downloads, 500), before);
  });
}

// ---- both ways with the native program

test('an archive made in the page is restored by vallix byte for byte', async () => {
  fs.rmSync(path.join(work, 'made-in-page'), { recursive: true, force: true });
  const source = makeTree(path.join(work, 'made-in-page', 'reise'));
  const { page, downloads } = await openPage(browser);
  try {
    await (await page.$('#make-pick-folder')).uploadFile(source);
    await page.$eval('#make-password', (e, v) => { e.value = v; }, password);
    await page.$eval('#make-password2', (e, v) => { e.value = v; }, password);
    await page.click('#make-button');
    await waitIdle(page);
    const result = await page.evaluate(() => document.body.dataset.outcome);
    assert.equal(result, 'kEncrypted');
    const archive = await downloaded(downloads, 'reise.vxar');
    const restored = path.join(work, 'made-in-page-restored');
    fs.rmSync(restored, { recursive: true, force: true });
    fs.mkdirSync(restored);
    assert.equal(vallix(['decrypt', archive, '-C', restored], password), 0);
    // A picked folder carries no empty folders: those come from a drop.
    const expected = folderTree(path.dirname(source));
    for (const key of Object.keys(expected)) if (key.includes('空')) delete expected[key];
    assert.deepEqual(folderTree(restored), expected);
  } finally {
    await page.close();
  }
});

// A copy of the page whose script is changed by `change`, its policy's hash
// made anew.
function pageVariant(name, change) {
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

test('an archive made by vallix is restored by the page: zip route and folder route', async () => {
  // A browser whose Blob streams are not byte streams: the worker reads
  // ahead through a plain reader.
  const plainStreams = pageVariant('plain-streams', (script) => script.replaceAll("mode: 'byob'", "mode: 'none'"));
  for (const [name, make] of [['tree', makeTree], ['mixed', makeMixedTree]]) {
    const source = make(path.join(work, `made-by-vallix-${name}`, name));
    const archive = path.join(work, `made-by-vallix-${name}`, `${name}.vxar`);
    fs.rmSync(archive, { force: true });
    assert.equal(vallix(['encrypt', '-o', archive, source], password), 0);
    const expected = folderTree(path.dirname(source));
    delete expected[`${name}.vxar`];

    const { page, downloads } = await openPage(browser);
    try {
      const opened = await chooseArchive(page, archive, password);
      assert.ok(opened.listed);
      const { result, tree } = await saveZip(page, downloads, `${name}.zip`);
      assert.equal(result.name, 'kDecrypted', name);
      assert.deepEqual(tree, expected, name);
    } finally {
      await page.close();
    }

    const served = await openPage(browser, server.url);
    try {
      const opened = await chooseArchive(served.page, archive, password);
      assert.ok(opened.listed);
      const { result, tree } = await saveFolder(served.page);
      assert.equal(result.name, 'kDecrypted', name);
      assert.deepEqual(tree, withoutTimes(expected), name);
    } finally {
      await served.page.close();
    }

    const plain = await openPage(browser, plainStreams);
    try {
      assert.ok((await chooseArchive(plain.page, archive, password)).listed);
      const { result, tree } = await saveZip(plain.page, plain.downloads, `${name}.zip`);
      assert.equal(result.name, 'kDecrypted', `${name}, plain streams`);
      assert.deepEqual(tree, expected, `${name}, plain streams`);
    } finally {
      await plain.page.close();
    }
  }
});

test('a name no entry can carry is left out and said so, never a false 完了', async () => {
  const folder = path.join(work, 'bad-names');
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'good.txt'), 'kept');
  fs.writeFileSync(path.join(folder, 'bad:name.txt'), 'left out');
  const { page, downloads } = await openPage(browser);
  try {
    await (await page.$('#make-pick-files')).uploadFile(path.join(folder, 'good.txt'), path.join(folder, 'bad:name.txt'));
    await page.$eval('#make-password', (e, v) => { e.value = v; }, password);
    await page.$eval('#make-password2', (e, v) => { e.value = v; }, password);
    await page.click('#make-button');
    await waitIdle(page);
    const shown = await page.evaluate(() => ({
      name: document.body.dataset.outcome, text: document.querySelector('#message').textContent,
    }));
    assert.equal(shown.name, 'kEncryptedExceptInvalidNames');
    assert.ok(shown.text.startsWith(messages.kEncryptedExceptInvalidNames));
    assert.ok(shown.text.includes('bad:name.txt'));
    // Named after the first item, as the desktop names it.
    const archive = await downloaded(downloads, 'good.vxar');
    const restored = path.join(folder, 'restored');
    fs.mkdirSync(restored);
    assert.equal(vallix(['decrypt', archive, '-C', restored], password), 0);
    assert.deepEqual(fs.readdirSync(restored), ['good.txt']);
  } finally {
    await page.close();
  }
});

test('passwords: a mismatch and one over 32 units are refused with the programs\' texts', async () => {
  const { page, downloads } = await openPage(browser);
  try {
    await (await page.$('#make-pick-files')).uploadFile(path.join(vectors, 'one-file.case'));
    const attempt = async (first, second) => {
      await page.$eval('#make-password', (e, v) => { e.value = v; }, first);
      await page.$eval('#make-password2', (e, v) => { e.value = v; }, second);
      await page.click('#make-button');
      await waitIdle(page);
      return page.evaluate(() => document.querySelector('#message').textContent);
    };
    assert.equal(await attempt('abc', 'abd'), messages.kPasswordMismatch);
    const long = 'パ'.repeat(33);
    assert.equal(await attempt(long, long),
                 messages.kPasswordTooLongBefore + '32' + messages.kPasswordTooLongAfter);
    assert.deepEqual(await downloadsAfter(downloads, 300), []);
  } finally {
    await page.close();
  }
});

// ---- self-extracting files

// A minimal PE32+ file whose resource section holds the payload as "DATA"
// "0", "1", ... (language 1041), laid out as the Windows resource compiler does.
// `ranges`, when given, names the resources instead: resource i is bytes
// [offset, offset + length) of chunks[chunk] (crafted files list bytes twice).
function makePe(chunks, ranges = chunks.map((chunk, i) => ({ chunk: i, offset: 0, length: chunk.length }))) {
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

test('self-extracting files: a Linux one by vallix and a Windows PE open in the page', async () => {
  const folder = path.join(work, 'sfx');
  fs.rmSync(folder, { recursive: true, force: true });
  const source = makeTree(path.join(folder, 'inhalt'));
  const expected = folderTree(folder);
  const run = path.join(folder, 'inhalt.run');
  fs.rmSync(run, { force: true });
  assert.equal(vallix(['sfx', '-o', run, source], password), 0);

  // The payload cut into chunks inside a PE resource section (the Windows
  // build's own file is the next case).
  const archive = path.join(work, 'sfx-payload.vxar');
  fs.rmSync(archive, { force: true });
  assert.equal(vallix(['encrypt', '-o', archive, source], password), 0);
  const bytes = fs.readFileSync(archive);
  const third = Math.ceil(bytes.length / 3);
  const exe = path.join(work, 'inhalt.exe');
  fs.writeFileSync(exe, makePe([bytes.subarray(0, third), bytes.subarray(third, 2 * third), bytes.subarray(2 * third)]));

  for (const file of [run, exe]) {
    const { page, downloads } = await openPage(browser);
    try {
      const opened = await chooseArchive(page, file, password);
      assert.ok(opened.listed, `${path.basename(file)} opens`);
      const { result, tree } = await saveZip(page, downloads, 'inhalt.zip');
      assert.equal(result.name, 'kDecrypted');
      assert.deepEqual(tree, expected);
    } finally {
      await page.close();
    }
  }
});

// The Windows build's vallix.exe (under Wine) makes the .exe; scripts/test.sh
// runs this case after its win64 stage and names the program.
const winCli = process.env.VALLIX_WIN_CLI || '';
test('a self-extracting .exe made by the Windows build opens in the page',
     { skip: winCli ? false : 'no Windows build named (VALLIX_WIN_CLI); scripts/test.sh runs it after win64' },
     async () => {
  const folder = path.join(work, 'sfx-win');
  fs.rmSync(folder, { recursive: true, force: true });
  const source = makeTree(path.join(folder, 'inhalt'));
  const expected = folderTree(folder);
  const exe = path.join(folder, 'inhalt.exe');
  const passwordFile = path.join(folder, 'password.txt');
  fs.writeFileSync(passwordFile, password + '\n');
  const windows = (p) => 'Z:' + p.replace(/\//g, '\\');
  execFileSync(path.join(root, 'scripts/wine-run.sh'),
               [winCli, 'sfx', '-q', '-o', windows(exe), '--password-file', windows(passwordFile), windows(source)],
               { stdio: 'pipe', env: { ...process.env, WINEDEBUG: '-all' } });
  assert.equal(fs.readFileSync(exe).subarray(0, 2).toString('latin1'), 'MZ');
  const { page, downloads } = await openPage(browser);
  try {
    const opened = await chooseArchive(page, exe, password);
    assert.ok(opened.listed, 'the .exe opens');
    const { result, tree } = await saveZip(page, downloads, 'inhalt.zip');
    assert.equal(result.name, 'kDecrypted');
    assert.deepEqual(tree, expected);
  } finally {
    await page.close();
  }
});

// A PE whose resources list the archive and then its last bytes six times
// more: the archive decodes from such a payload, but no builder writes it. The
// page refuses it as damaged and lists nothing.
test('a self-extracting file whose chunks share bytes is damaged', async () => {
  const archive = path.join(work, 'sfx-shared.vxar');
  fs.rmSync(archive, { force: true });
  assert.equal(vallix(['encrypt', '-o', archive, makeTree(path.join(work, 'sfx-shared'))], password), 0);
  const bytes = fs.readFileSync(archive);
  const tail = { chunk: 0, offset: bytes.length - 64, length: 64 };
  const exe = path.join(work, 'shared.exe');
  fs.writeFileSync(exe, makePe([bytes], [{ chunk: 0, offset: 0, length: bytes.length }, ...Array(6).fill(tail)]));
  const { page } = await openPage(browser);
  try {
    const opened = await chooseArchive(page, exe, password);
    assert.equal(opened.listed, false);
    assert.equal(opened.text, messages.kDecryptDamaged);
  } finally {
    await page.close();
  }
});

// ---- errors write nothing

test('a wrong password and a damaged file give their texts and write nothing', async () => {
  const folder = path.join(work, 'errors');
  const source = makeTree(path.join(folder, 'data'));
  const archive = path.join(folder, 'data.vxar');
  fs.rmSync(archive, { force: true });
  assert.equal(vallix(['encrypt', '-o', archive, path.join(source, 'sub', 'b.bin')], password), 0);
  const damaged = path.join(folder, 'damaged.vxar');
  const bytes = fs.readFileSync(archive);
  bytes[1000] ^= 0x55;  // inside the one file's data
  fs.writeFileSync(damaged, bytes);
  const cut = path.join(folder, 'cut.vxar');
  fs.writeFileSync(cut, bytes.subarray(0, bytes.length - 3));

  const { page, downloads } = await openPage(browser);
  try {
    const wrong = await chooseArchive(page, archive, 'Secret-パス');
    assert.equal(wrong.text, messages.kDecryptWrongPassword);
    assert.equal(wrong.listed, false);
    const truncated = await chooseArchive(page, cut, password);
    assert.equal(truncated.text, messages.kDecryptDamaged);
    const opened = await chooseArchive(page, damaged, password);
    assert.ok(opened.listed);
    const { result } = await saveZip(page, downloads, null);
    assert.equal(result.text, messages.kDecryptDamaged);
    // A click on the damaged file saves nothing either.
    await page.click('#entries tbody a');
    await waitIdle(page);
    assert.equal((await page.evaluate(() => document.querySelector('#message').textContent)), messages.kDecryptDamaged);
    assert.deepEqual(await downloadsAfter(downloads), []);
  } finally {
    await page.close();
  }
});

test('a single file is saved by clicking its name, and the whole tree after it', async () => {
  const { page, downloads } = await openPage(browser);
  try {
    const opened = await chooseArchive(page, path.join(vectors, 'tree.vxar'), password);
    assert.ok(opened.listed);
    const links = await page.$$('#entries tbody a');
    const texts = await Promise.all(links.map((l) => l.evaluate((e) => e.textContent)));
    await links[texts.indexOf('photos/深い/memo.txt')].click();
    await waitIdle(page);
    const file = await downloaded(downloads, 'memo.txt');
    const expected = readCase('tree').tree;
    assert.equal(sha256File(file), expected['photos/深い/memo.txt'].split(' ')[0]);
    // The same worker restores everything, from the first entry on.
    const { result, tree } = await saveZip(page, downloads, 'tree.zip');
    assert.equal(result.name, 'kDecrypted');
    assert.deepEqual(tree, expected);
  } finally {
    await page.close();
  }
});

// ---- large archives: cancel, memory

const largeMiB = Number(process.env.VALLIX_WEB_LARGE_MIB || 1024);

// An archive of about `mib` MiB (incompressible data), made once by vallix
// and kept for later runs.
function largeArchive(mib) {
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

async function clickCancelWhenStarted(page) {
  await page.waitForFunction(() => {
    const bar = document.querySelector('#progress-bar');
    return !document.querySelector('#progress').hidden && bar.value > 0.02;
  }, { timeout: 120000, polling: 50 });
  await page.click('#progress-cancel');
  await waitIdle(page);
}

test('キャンセル stops a restore and a make mid-job', async () => {
  const { archive, data } = largeArchive(96);
  const { page, downloads } = await openPage(browser);
  try {
    assert.equal(await page.$eval('#progress-cancel', (e) => e.textContent), 'キャンセル');
    assert.ok((await chooseArchive(page, archive, password)).listed);
    // The zip route: nothing is offered, nothing said.
    await page.click('#save-zip');
    await clickCancelWhenStarted(page);
    assert.equal((await page.evaluate(() => document.body.dataset.outcome)), '');
    // Making: nothing downloaded, nothing said.
    await (await page.$('#make-pick-files')).uploadFile(data);
    await page.$eval('#make-password', (e, v) => { e.value = v; }, password);
    await page.$eval('#make-password2', (e, v) => { e.value = v; }, password);
    await page.click('#make-button');
    await clickCancelWhenStarted(page);
    assert.equal((await page.evaluate(() => document.body.dataset.outcome)), '');
    assert.deepEqual(await downloadsAfter(downloads), []);
  } finally {
    await page.close();
  }
  // The folder route keeps what it finished and says so.
  const served = await openPage(browser, server.url);
  try {
    assert.ok((await chooseArchive(served.page, archive, password)).listed);
    await served.page.evaluate(async () => {
      const storage = await navigator.storage.getDirectory();
      window.showDirectoryPicker = async () => storage.getDirectoryHandle('cancelled', { create: true });
    });
    await served.page.click('#save-folder');
    await clickCancelWhenStarted(served.page);
    const shown = await served.page.evaluate(() => document.querySelector('#message').textContent);
    assert.equal(shown, messages.kDecryptPartlySkipped);
    // The entry in progress is dropped.
    const names = await served.page.evaluate(async () => {
      const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle('cancelled');
      const out = [];
      for await (const name of folder.keys()) out.push(name);
      return out;
    });
    assert.deepEqual(names, []);
  } finally {
    await served.page.close();
  }
});

test(`a ${largeMiB} MiB archive is restored with the page's memory bounded`, async () => {
  const { archive, data } = largeArchive(largeMiB);
  // A browser of its own, so that the peak figures are this job's alone.
  const own = await launch('ja-JP');
  try {
    const { page, downloads } = await openPage(own);
    assert.ok((await chooseArchive(page, archive, password)).listed);
    const start = Date.now();
    await page.click('#save-zip');
    await waitIdle(page, 3600000);
    const seconds = (Date.now() - start) / 1000;
    assert.equal(await page.evaluate(() => document.body.dataset.outcome), 'kDecrypted');
    const peaks = browserMemory(own);
    const zip = await downloaded(downloads, path.basename(archive, '.vxar') + '.zip');
    const archiveMiB = fs.statSync(archive).size / 1048576;
    console.log(`# large archive: ${archiveMiB.toFixed(0)} MiB restored in ${seconds.toFixed(1)} s; ` +
                `peak memory (VmHWM) by process type, MiB: ` +
                Object.entries(peaks).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', '));
    const tree = JSON.parse(execFileSync('python3', [path.join(root, 'web/tests/ziptree.py'), zip], { encoding: 'utf8' }));
    assert.equal(tree['data.bin'].split(' ')[0], sha256File(data));
    assert.ok(peaks.renderer < 300, `the page's process peaked at ${peaks.renderer} MiB`);
    fs.rmSync(downloads, { recursive: true, force: true });
  } finally {
    await own.close();
  }
});

// ---- English, screenshots, no network

// Screenshots of each state in both languages (web-<lang>-<state>.png in
// the artifacts), to look at: empty, an archive listed, making, an error.
async function screenshots(page, lang) {
  const shot = (name) => page.screenshot({ path: path.join(artifacts, `web-${lang}-${name}.png`), fullPage: true });
  await page.setViewport({ width: 1100, height: 760 });
  await shot('empty');
  const opened = await chooseArchive(page, path.join(vectors, 'tree.vxar'), password);
  assert.ok(opened.listed);
  await shot('opened');
  const { data } = largeArchive(96);
  await (await page.$('#make-pick-files')).uploadFile(data);
  await page.$eval('#make-password', (e, v) => { e.value = v; }, password);
  await page.$eval('#make-password2', (e, v) => { e.value = v; }, password);
  await page.click('#make-button');
  await page.waitForFunction(() => document.querySelector('#progress-bar').value > 0.02, { timeout: 120000, polling: 50 });
  await shot('making');
  await page.click('#progress-cancel');
  await waitIdle(page);
  const wrong = await chooseArchive(page, path.join(vectors, 'wrong-password.vxar'), 'nope');
  await shot('error');
  return wrong;
}

test('texts are English in a browser that is not Japanese; screenshots of both', async () => {
  const english = await launch('en-US');
  try {
    const { page } = await openPage(english);
    assert.equal(await page.$eval('#progress-cancel', (e) => e.textContent), 'Cancel');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
    const wrong = await screenshots(page, 'en');
    assert.equal(wrong.text, 'Decryption failed.\nThe password is wrong.');
  } finally {
    await english.close();
  }
  const { page } = await openPage(browser);
  try {
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ja');
    const wrong = await screenshots(page, 'ja');
    assert.equal(wrong.text, messages.kDecryptWrongPassword);
  } finally {
    await page.close();
  }
});

test('the page from disk makes no request but file:, data: and blob:, and its policy forbids any', async () => {
  // Every request of the tests above, before the probe below adds its own.
  const seen = [...requests];
  const { page } = await openPage(browser);
  try {
    const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (e) => e.content);
    assert.match(policy, /default-src 'none'/);
    assert.match(policy, /connect-src 'none'/);
    const blocked = await page.evaluate(async () => {
      try {
        await fetch('http://127.0.0.1:9/');
        return false;
      } catch (error) {
        return true;
      }
    });
    assert.ok(blocked, 'a fetch is refused');
  } finally {
    await page.close();
  }
  const fromDisk = seen.filter((url) => !url.startsWith(server.url.replace(/[^/]*$/, '')));
  assert.ok(fromDisk.some((url) => url === pageUrl), 'the requests were seen');
  const others = fromDisk.filter((url) => !/^(file|data|blob):/.test(url));
  assert.deepEqual(others, []);
});
