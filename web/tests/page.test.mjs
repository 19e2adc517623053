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
  artifacts, axeViolations, browserMemory, chooseArchive, cli, coreMemory, craftedArchive, downloaded, downloadsAfter, englishMessages, folderTree,
  launch, messages, openPage, outcome, pageMemory, programTexts, pageFile, pageUrl, requests, root, saveFolder, saveZip, serve, sha256File,
  vallix, vectors, waitIdle, withoutTimes, work,
} from './harness.mjs';
import { largeArchive as largeArchiveOf, makePe, makeTree, pageVariant, readCase } from './fixtures.mjs';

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

// A phone's and a desktop's viewport.
const viewports = { phone: { width: 390, height: 844 }, desktop: { width: 1280, height: 800 } };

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

// A recipient loads the page (and every self-opening page carries it) as one
// file: it stays under 650 KB, whatever the core grows by.
test('the page is one file under 650 KB', () => {
  const bytes = fs.statSync(pageFile).size;
  assert.ok(bytes < 650000, `the page is ${bytes} bytes`);
});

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

test('the make panel generates a password of the programs\' kind, and vallix opens the archive with it', async () => {
  fs.rmSync(path.join(work, 'generated'), { recursive: true, force: true });
  const source = makeTree(path.join(work, 'generated', 'memo'));
  const { page, downloads } = await openPage(browser);
  try {
    const advice = await page.$eval('#make-panel .advice', (e) => e.textContent);
    assert.ok(advice.includes('24'), advice);
    const made = [];
    for (let i = 0; i < 2; i++) {
      await page.click('#make-generate');
      made.push(await page.evaluate(() => ({
        first: document.getElementById('make-password').value,
        second: document.getElementById('make-password2').value,
        shown: document.getElementById('make-generated').hidden ? null
          : document.getElementById('make-generated-text').textContent,
      })));
    }
    for (const { first, second, shown } of made) {
      assert.match(first, /^[23456789abcdefghijkmnpqrstuvwxyz]{32}$/);
      assert.equal(second, first);
      assert.equal(shown, first);
    }
    assert.notEqual(made[0].first, made[1].first);
    await (await page.$('#make-pick-folder')).uploadFile(source);
    await page.click('#make-button');
    await waitIdle(page);
    assert.equal(await page.evaluate(() => document.body.dataset.outcome), 'kEncrypted');
    const archive = await downloaded(downloads, 'memo.vxar');
    const restored = path.join(work, 'generated-restored');
    fs.rmSync(restored, { recursive: true, force: true });
    fs.mkdirSync(restored);
    assert.equal(vallix(['decrypt', archive, '-C', restored], made[1].first), 0);
    const expected = folderTree(path.dirname(source));
    for (const key of Object.keys(expected)) if (key.includes('空')) delete expected[key];
    assert.deepEqual(folderTree(restored), expected);
  } finally {
    await page.close();
  }
});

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

// A real drag from disk (CDP's drag events carry paths): from file:, where
// walking the entries fails with EncodingError, the page walks the folder's
// handle instead; empty folders come along.
test('a folder dropped on the make panel is walked from disk and from a server', async () => {
  const source = makeTree(path.join(work, 'dropped', 'reise'));
  const expected = folderTree(path.dirname(source));
  for (const url of [pageUrl, server.url]) {
    const { page, downloads } = await openPage(browser, url);
    try {
      const session = await page.createCDPSession();
      const box = await (await page.$('#make-drop')).boundingBox();
      const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
      const data = { items: [], files: [source], dragOperationsMask: 1 };
      for (const type of ['dragEnter', 'dragOver', 'drop']) await session.send('Input.dispatchDragEvent', { type, ...at, data });
      await page.waitForFunction(() => window.vallixPage.makeItems.length > 0 || document.querySelector('#message').textContent);
      await page.$eval('#make-password', (e, v) => { e.value = v; }, password);
      await page.$eval('#make-password2', (e, v) => { e.value = v; }, password);
      await page.click('#make-button');
      await waitIdle(page);
      assert.equal(await page.evaluate(() => document.body.dataset.outcome), 'kEncrypted', url);
      const archive = await downloaded(downloads, 'reise.vxar');
      const restored = path.join(work, 'dropped-restored');
      fs.rmSync(restored, { recursive: true, force: true });
      fs.mkdirSync(restored);
      assert.equal(vallix(['decrypt', archive, '-C', restored], password), 0);
      assert.deepEqual(folderTree(restored), expected, url);
    } finally {
      await page.close();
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
    await page.click('#entries-rows button');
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
    const links = await page.$$('#entries-rows button');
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

// ---- huge tables

// The last row of the listing, reached with End: the path on its button.
async function lastRowPath(page) {
  await page.focus('#entries-rows');
  await page.keyboard.press('End');
  await page.waitForFunction(() => document.activeElement.matches('#entries-rows button'), { timeout: 60000, polling: 50 });
  return page.evaluate(() => document.activeElement.textContent);
}

test('a huge table: only the rows in view exist, paths are built when shown, the core stays bounded', async () => {
  const longest = 'n'.repeat(127);
  const tables = [
    // At a phone's size, taller than the space browsers allow an element.
    { kind: 'many', last: 'd199/file-998.txt', viewport: viewports.phone },
    { kind: 'long-paths', last: Array(250).fill(longest).join('/') + '/f09999' },
  ];
  for (const { kind, last, viewport } of tables) {
    const { file, count } = craftedArchive(kind);
    // A browser of its own, so that the figures are this table's alone.
    const own = await launch('ja-JP');
    try {
      const { page } = await openPage(own);
      if (viewport) await page.setViewport(viewport);
      await (await page.$('#open-pick')).uploadFile(file);
      await page.$eval('#open-password', (element, value) => { element.value = value; }, password);
      await page.click('#open-button');
      await waitIdle(page, 300000);
      assert.equal(await page.evaluate(() => window.vallixPage.entryCount), count, kind);
      const rows = await page.$$eval('#entries-rows [role=row]', (elements) => elements.length);
      assert.ok(rows > 0 && rows < 100, `${kind}: ${rows} rows in the page`);
      assert.equal(await lastRowPath(page), last, kind);
      const core = await coreMemory(page);
      const bound = (64 << 20) + 200 * count;
      const shown = await pageMemory(page);
      const peaks = browserMemory(own);
      console.log(`# ${kind}: ${count} records; core ${((core.wasm + core.js) / 1048576).toFixed(1)} MiB ` +
                  `(WebAssembly ${(core.wasm / 1048576).toFixed(0)}, worker JavaScript ${(core.js / 1048576).toFixed(1)}), ` +
                  `bound ${(bound / 1048576).toFixed(1)} MiB; page JavaScript ${(shown.js / 1048576).toFixed(1)} MiB, ` +
                  `${shown.elements} elements; peak (VmHWM) MiB: ` +
                  Object.entries(peaks).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', '));
      assert.ok(core.wasm + core.js < bound, `${kind}: the core holds ${core.wasm + core.js} bytes`);
      // The page's own share under the same bound: it keeps no table either.
      assert.ok(shown.js < bound, `${kind}: the page holds ${shown.js} bytes`);
    } finally {
      await own.close();
    }
  }
});

test('an empty top-level name (a drive\'s root) gives relative zip paths', async () => {
  const { file } = craftedArchive('empty-top');
  const { page, downloads } = await openPage(browser);
  try {
    assert.ok((await chooseArchive(page, file, password)).listed);
    const { result, tree } = await saveZip(page, downloads, 'crafted-empty-top.zip');
    assert.equal(result.name, 'kDecrypted');
    assert.deepEqual(Object.keys(tree), ['inside.txt']);
  } finally {
    await page.close();
  }
});

// ---- large archives: cancel, memory

const largeMiB = Number(process.env.VALLIX_WEB_LARGE_MIB || 1024);

const largeArchive = (mib) => largeArchiveOf(mib, password);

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

// A cancel while the page is still saving a batch (the worker is waiting
// for it, no request open): the restore ends, nothing is offered.
test('キャンセル while the page saves a batch ends the restore', async () => {
  const held = pageVariant('held-seal', (script) =>
    script.replace('async seal() {', 'async seal() {window.vallixTestSealing = true;await window.vallixTestHold;'));
  const { archive } = largeArchive(96);
  const { page, downloads } = await openPage(browser, held);
  try {
    assert.ok((await chooseArchive(page, archive, password)).listed);
    await page.evaluate(() => { window.vallixTestHold = new Promise((resolve) => { window.vallixTestRelease = resolve; }); });
    await page.click('#save-zip');
    await page.waitForFunction(() => window.vallixTestSealing === true);
    await page.click('#progress-cancel');
    await page.evaluate(() => window.vallixTestRelease());
    await waitIdle(page, 20000);
    assert.equal(await page.evaluate(() => document.body.dataset.outcome), '');
    assert.deepEqual(await downloadsAfter(downloads, 500), []);
  } finally {
    await page.close();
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

// ---- self-opening pages: the archive inside a copy of the page

// `vallix html` of `archive` into `out` (the page under test as template).
function selfOpening(archive, out) {
  fs.rmSync(out, { force: true });
  assert.equal(vallix(['html', '-q', '--page', pageFile, '-o', out, archive], password), 0);
  return out;
}

// The page's archive element: where its base64 starts and how many bytes it holds.
function embeddedArchive(html) {
  const text = html.toString('latin1');
  const match = /<script type="application\/x-vallix-archive"[^>]* data-size="(\d+)">/.exec(text);
  assert.ok(match, 'the page carries an archive');
  return { start: match.index + match[0].length, size: Number(match[1]) };
}

// A copy of a self-opening page with byte `index` of its archive changed.
function flipArchiveByte(file, index, out) {
  const html = fs.readFileSync(file);
  const { start } = embeddedArchive(html);
  const at = start + Math.floor(index / 3) * 4;
  const group = Buffer.from(html.subarray(at, at + 4).toString('latin1'), 'base64');
  group[index % 3] ^= 0x55;
  html.write(group.toString('base64'), at, 'latin1');
  fs.writeFileSync(out, html);
  return out;
}

async function typePassword(page, value) {
  await page.$eval('#open-password', (element, text) => { element.value = text; }, value);
  await page.click('#open-button');
  await waitIdle(page);
  return outcome(page);
}

test('a self-opening page by vallix: name and size at once, wrong and right password, damaged', async () => {
  const folder = path.join(work, 'self-opening');
  const source = makeMixedTree(path.join(folder, 'source', 'mixed'));
  const archive = path.join(folder, 'mixed.vxar');
  fs.rmSync(archive, { force: true });
  assert.equal(vallix(['encrypt', '-o', archive, source], password), 0);
  const expected = folderTree(path.dirname(source));
  const html = selfOpening(archive, path.join(folder, 'mixed.html'));
  // The archive inside is the .vxar itself, and the page keeps the template's policy.
  const bytes = fs.readFileSync(html);
  const { start, size } = embeddedArchive(bytes);
  assert.equal(size, fs.statSync(archive).size);
  assert.ok(Buffer.from(bytes.subarray(start, start + Math.ceil(size / 3) * 4).toString('latin1'), 'base64')
    .equals(fs.readFileSync(archive)));
  const policy = (text) => /<meta http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(text)[1];
  assert.equal(policy(bytes.toString('utf8')), policy(fs.readFileSync(pageFile, 'utf8')));

  const { page, downloads } = await openPage(browser, 'file://' + html);
  try {
    const shown = await page.evaluate(() => ({
      selfOpening: document.body.dataset.selfOpening,
      chosen: document.querySelector('#open-chosen').textContent,
      focused: document.activeElement && document.activeElement.id,
      ready: !document.querySelector('#open-button').disabled,
      left: document.querySelectorAll('script[type="application/x-vallix-archive"]').length,
    }));
    assert.deepEqual(shown, {
      selfOpening: 'true',
      chosen: `mixed.vxar (${(size / 1048576).toFixed(1)} MiB)`,
      focused: 'open-password',
      ready: true,
      left: 0,
    });
    await page.screenshot({ path: path.join(artifacts, 'web-ja-self-opening.png'), fullPage: true });
    assert.equal((await typePassword(page, 'Secret-パス')).text, messages.kDecryptWrongPassword);
    assert.equal((await typePassword(page, password)).name, '');
    assert.equal(await page.evaluate(() => document.querySelector('#entries-box').hidden), false);
    const { result, tree } = await saveZip(page, downloads, 'mixed.zip');
    assert.equal(result.name, 'kDecrypted');
    assert.deepEqual(tree, expected);
    // One file by its name, as from a .vxar.
    const first = await page.$eval('#entries-rows button', (link) => link.textContent);
    await page.click('#entries-rows button');
    await waitIdle(page);
    const saved = await downloaded(downloads, path.basename(first));
    assert.equal(`${sha256File(saved)} ${fs.statSync(saved).size}`,
                 expected[first].split(' ').slice(0, 2).join(' '));
  } finally {
    await page.close();
  }

  // A byte of the first large file's data changed: it lists, and the restore says damaged.
  const damaged = flipArchiveByte(html, 9 << 20, path.join(folder, 'damaged.html'));
  const broken = await openPage(browser, 'file://' + damaged);
  try {
    assert.equal((await typePassword(broken.page, password)).name, '');
    const { result } = await saveZip(broken.page, broken.downloads, null);
    assert.equal(result.text, messages.kDecryptDamaged);
  } finally {
    await broken.page.close();
  }
  // vallix reads both pages as it reads the archive.
  assert.equal(vallix(['test', html], password), 0);
  assert.equal(vallix(['test', damaged], password), 3);
});

test('the page makes a self-opening page; it opens in the page, dropped on the page and in vallix', async () => {
  const folder = path.join(work, 'self-opening-made');
  const source = makeTree(path.join(folder, 'source', 'reise'));
  const { page, downloads } = await openPage(browser);
  let html;
  try {
    const shown = () => page.$eval('#make-page', (e) => getComputedStyle(e).display !== 'none');
    assert.equal(await shown(), false);
    await (await page.$('#make-pick-folder')).uploadFile(source);
    await page.$eval('#make-password', (e, v) => { e.value = v; }, password);
    await page.$eval('#make-password2', (e, v) => { e.value = v; }, password);
    await page.click('#make-button');
    await waitIdle(page);
    assert.equal(await page.evaluate(() => document.body.dataset.outcome), 'kEncrypted');
    const archive = await downloaded(downloads, 'reise.vxar');
    assert.equal(await shown(), true);
    await page.click('#make-page');
    await waitIdle(page);
    html = await downloaded(downloads, 'reise.html');
    const bytes = fs.readFileSync(html);
    const { start, size } = embeddedArchive(bytes);
    assert.ok(Buffer.from(bytes.subarray(start, start + Math.ceil(size / 3) * 4).toString('latin1'), 'base64')
      .equals(fs.readFileSync(archive)));
  } finally {
    await page.close();
  }
  // A picked folder carries no empty folders.
  const expected = folderTree(path.dirname(source));
  for (const key of Object.keys(expected)) if (key.includes('空')) delete expected[key];
  const restored = path.join(folder, 'restored');
  fs.rmSync(restored, { recursive: true, force: true });
  fs.mkdirSync(restored);
  assert.equal(vallix(['decrypt', html, '-C', restored], password), 0);
  assert.deepEqual(folderTree(restored), expected);

  const opened = await openPage(browser, 'file://' + html);
  try {
    assert.equal(await opened.page.evaluate(() => document.body.dataset.selfOpening), 'true');
    assert.equal((await typePassword(opened.page, password)).name, '');
    const { result, tree } = await saveZip(opened.page, opened.downloads, 'reise.zip');
    assert.equal(result.name, 'kDecrypted');
    assert.deepEqual(tree, expected);
  } finally {
    await opened.page.close();
  }
  // The ordinary page's open panel reads the .html as it reads a .vxar.
  const plain = await openPage(browser);
  try {
    const chosen = await chooseArchive(plain.page, html, password);
    assert.ok(chosen.listed);
    const { result, tree } = await saveZip(plain.page, plain.downloads, 'reise.zip');
    assert.equal(result.name, 'kDecrypted');
    assert.deepEqual(tree, expected);
  } finally {
    await plain.page.close();
  }
});

test('over the limit, the page makes no self-opening page and says what to send instead', async () => {
  const small = pageVariant('small-page-limit', (script) => script.replace('core._vx_page_archive_limit()', '1000'));
  const source = makeTree(path.join(work, 'self-opening-refused', 'reise'));
  const { page, downloads } = await openPage(browser, small);
  try {
    await (await page.$('#make-pick-folder')).uploadFile(source);
    await page.$eval('#make-password', (e, v) => { e.value = v; }, password);
    await page.$eval('#make-password2', (e, v) => { e.value = v; }, password);
    await page.click('#make-button');
    await waitIdle(page);
    await downloaded(downloads, 'reise.vxar');
    await page.click('#make-page');
    await waitIdle(page);
    const result = await outcome(page);
    assert.equal(result.name, 'kWebPageTooLarge');
    assert.equal(result.text, messages.kWebPageTooLargeBefore + '1000 B' + messages.kWebPageTooLargeAfter);
    assert.deepEqual(await downloadsAfter(downloads), ['reise.vxar']);
  } finally {
    await page.close();
  }
});

// At the limit: an archive within 128 KiB of kMaxPageArchiveBytes (64 MiB),
// restored from its page; one byte over is refused by vallix before it writes.
const pageLimitMiB = 64;
test(`a self-opening page at the limit (${pageLimitMiB} MiB) opens and restores; one over is refused`, async () => {
  const folder = path.join(work, 'self-opening-large');
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(path.join(folder, 'data'), { recursive: true });
  const data = path.join(folder, 'data', 'data.bin');
  fs.writeFileSync(data, crypto.randomBytes((pageLimitMiB << 20) - (128 << 10)));
  const archive = path.join(folder, 'large.vxar');
  assert.equal(vallix(['encrypt', '-q', '-o', archive, data], password), 0);
  assert.ok(fs.statSync(archive).size <= pageLimitMiB << 20);
  const html = path.join(folder, 'large.html');
  selfOpening(archive, html);
  const over = path.join(folder, 'over.vxar');
  fs.writeFileSync(over, '');
  fs.truncateSync(over, pageLimitMiB * 1048576 + 1);
  const refused = path.join(folder, 'over.html');
  fs.rmSync(refused, { force: true });
  assert.equal(vallix(['html', '--page', pageFile, '-o', refused, over], password), 1);
  assert.equal(fs.existsSync(refused), false);

  const own = await launch('ja-JP');
  try {
    const start = Date.now();
    const { page, downloads } = await openPage(own, 'file://' + html);
    const loaded = (Date.now() - start) / 1000;
    assert.equal((await typePassword(page, password)).name, '');
    const { result, zip } = await saveZip(page, downloads, path.basename(archive, '.vxar') + '.zip');
    const seconds = (Date.now() - start) / 1000;
    assert.equal(result.name, 'kDecrypted');
    const peaks = browserMemory(own);
    console.log(`# self-opening page: ${(fs.statSync(html).size / 1048576).toFixed(0)} MiB page, ` +
                `${(fs.statSync(archive).size / 1048576).toFixed(0)} MiB archive; ready in ${loaded.toFixed(1)} s, ` +
                `restored in ${seconds.toFixed(1)} s; peak memory (VmHWM) by process type, MiB: ` +
                Object.entries(peaks).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', '));
    const tree = JSON.parse(execFileSync('python3', [path.join(root, 'web/tests/ziptree.py'), zip], { encoding: 'utf8' }));
    assert.equal(tree['data.bin'].split(' ')[0], sha256File(data));
    fs.rmSync(downloads, { recursive: true, force: true });
  } finally {
    await own.close();
  }
});

// ---- English, screenshots, no network

// ---- the page on a phone and a desktop, to look at and for axe-core

// Interactive elements in view smaller than 24 × 24 CSS pixels.
async function smallTargets(page) {
  return page.evaluate(() => {
    const small = [];
    for (const element of document.querySelectorAll('button, .button, input, [tabindex="0"]')) {
      if (element.classList.contains('unseen')) continue;  // a picker: its label is the target
      const box = element.getBoundingClientRect();
      if (box.width === 0 && box.height === 0) continue;  // not shown
      if (box.width < 24 || box.height < 24) small.push(`${element.id || element.textContent} ${box.width}×${box.height}`);
    }
    return small;
  });
}

// The listing's rows where the path does not have the row's width or the
// size and time are not under it (a phone), or beside it (a desktop).
async function crampedRows(page, stacked) {
  return page.evaluate((stacked) => {
    const cramped = [];
    for (const row of document.querySelectorAll('#entries-rows .entry')) {
      const rowBox = row.getBoundingClientRect();
      const name = row.querySelector('.name').getBoundingClientRect();
      const time = row.querySelector('.time').getBoundingClientRect();
      const ok = stacked ? name.width >= 0.9 * (rowBox.width - 12) && time.top >= name.bottom - 1
                         : Math.abs(time.top - name.top) < name.height && time.left >= name.right;
      if (!ok) cramped.push(row.textContent);
    }
    return cramped;
  }, stacked);
}

// Whether the outcome's text is in the viewport and told to the live region.
async function outcomeInView(page) {
  return page.evaluate(() => {
    const box = document.querySelector('#message').getBoundingClientRect();
    return box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight &&
      document.querySelector('#announce').textContent === document.querySelector('#message').textContent;
  });
}

// One state of the page at both sizes: a screenshot (web-<lang>-<size>-<state>.png
// in the artifacts) and what is wrong with it, into `problems`. It ends at the
// phone's size, where the steps between states are taken.
async function checkState(page, lang, state, problems) {
  for (const size of ['desktop', 'phone']) {
    await page.setViewport(viewports[size]);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await page.screenshot({ path: path.join(artifacts, `web-${lang}-${size}-${state}.png`) });
    const where = `${lang} ${size} ${state}`;
    for (const violation of await axeViolations(page)) problems.push(`${where}: axe ${violation}`);
    for (const target of await smallTargets(page)) problems.push(`${where}: small target ${target}`);
    if (state === 'opened') {
      for (const row of await crampedRows(page, size === 'phone')) problems.push(`${where}: cramped row ${row}`);
    }
  }
}

// An archive whose listing scrolls: 61 files in three folders.
function scrollingArchive() {
  const folder = path.join(work, 'scrolling');
  const archive = path.join(folder, 'scrolling.vxar');
  if (fs.existsSync(archive)) return archive;
  const source = makeMixedTree(path.join(folder, 'scrolling'));
  assert.equal(vallix(['encrypt', '-o', archive, source], password), 0);
  return archive;
}

// Every state in one language: empty, an archive listed, making, done (a
// zip saved) and an error; their problems.
async function screenshots(page, lang) {
  const problems = [];
  await page.setViewport(viewports.phone);
  await checkState(page, lang, 'empty', problems);
  const opened = await chooseArchive(page, scrollingArchive(), password);
  assert.ok(opened.listed);
  await checkState(page, lang, 'opened', problems);
  await page.click('#save-zip');
  await waitIdle(page);
  if (!(await outcomeInView(page))) problems.push(`${lang} phone done: the outcome is not in view`);
  await checkState(page, lang, 'done', problems);
  const { data } = largeArchive(256);
  await (await page.$('#make-pick-files')).uploadFile(data);
  await page.$eval('#make-password', (e, v) => { e.value = v; }, password);
  await page.$eval('#make-password2', (e, v) => { e.value = v; }, password);
  await page.click('#make-button');
  await page.waitForFunction(() => document.querySelector('#progress-bar').value > 0.02, { timeout: 120000, polling: 50 });
  await checkState(page, lang, 'making', problems);
  assert.equal(await page.$eval('#progress', (e) => e.hidden), false, 'still making after the checks');
  await page.click('#progress-cancel');
  await waitIdle(page);
  const wrong = await chooseArchive(page, path.join(vectors, 'wrong-password.vxar'), 'nope');
  if (!(await outcomeInView(page))) problems.push(`${lang} phone error: the outcome is not in view`);
  await checkState(page, lang, 'error', problems);
  return { wrong, problems };
}

test('the page by keyboard alone: Tab order, the listing\'s keys, a visible focus', async () => {
  const { page, downloads } = await openPage(browser);
  // What has the focus, and whether a ring is drawn around it (a picker's on its label).
  const focused = () => page.evaluate(() => {
    const element = document.activeElement;
    const ringed = element.classList.contains('unseen') ? element.closest('label') : element;
    const style = getComputedStyle(ringed);
    return {
      id: element.id || element.closest('[data-index]')?.dataset.index || element.tagName,
      text: element.textContent,
      ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2,
    };
  });
  const tab = async (shift = false) => {
    if (shift) await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    if (shift) await page.keyboard.up('Shift');
    return focused();
  };
  try {
    await page.setViewport(viewports.desktop);
    const order = [];
    for (let i = 0; i < 6; i++) {
      const now = await tab();
      assert.ok(now.ring, `${now.id}: no visible focus`);
      order.push(now.id);
    }
    assert.deepEqual(order, ['open-pick', 'open-password', 'make-pick-files', 'make-pick-folder', 'make-password', 'make-password2']);
    // Open by keyboard: the password typed, Tab to 開く, Enter.
    await (await page.$('#open-pick')).uploadFile(path.join(vectors, 'tree.vxar'));
    await page.focus('#open-password');
    await page.keyboard.type(password);
    assert.equal((await tab()).id, 'open-button');
    await page.keyboard.press('Enter');
    await waitIdle(page);
    const list = await tab();
    assert.equal(list.id, 'entries-rows');
    assert.ok(list.ring, 'the listing shows its focus');
    // The arrows and End, Home move between rows; Enter and Space save a file.
    const expected = readCase('tree').tree;
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await focused(), { id: '0', text: 'report.txt', ring: true });
    await page.keyboard.press('End');
    assert.equal((await focused()).text, 'photos/一枚目.jpg');
    await page.keyboard.press('Enter');
    await waitIdle(page);
    assert.equal(sha256File(await downloaded(downloads, '一枚目.jpg')), expected['photos/一枚目.jpg'].split(' ')[0]);
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowUp');
    assert.equal((await focused()).text, 'report.txt');
    await page.keyboard.press(' ');
    await waitIdle(page);
    assert.equal(sha256File(await downloaded(downloads, 'report.txt')), expected['report.txt'].split(' ')[0]);
    // On from the listing to the zip; its outcome is told.
    let next = await tab();
    if (next.id === 'save-folder') next = await tab();
    assert.equal(next.id, 'save-zip');
    assert.ok(next.ring);
    await page.keyboard.press('Enter');
    await waitIdle(page);
    await downloaded(downloads, 'tree.zip');
    assert.equal(await page.$eval('#announce', (e) => e.textContent), messages.kDecrypted);
    // And back into the listing, at the row it was on.
    if ((await tab(true)).id === 'save-folder') await tab(true);
    assert.equal((await focused()).id, 'entries-rows');
  } finally {
    await page.close();
  }
});

test('texts are English in a browser that is not Japanese; both, phone and desktop, in every state: axe-core, targets, the outcome in view', async () => {
  const english = await launch('en-US');
  try {
    const { page } = await openPage(english);
    assert.equal(await page.$eval('#progress-cancel', (e) => e.textContent), 'Cancel');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
    const { wrong, problems } = await screenshots(page, 'en');
    assert.equal(wrong.text, englishMessages.kDecryptWrongPassword);
    assert.deepEqual(problems, []);
  } finally {
    await english.close();
  }
  const { page } = await openPage(browser);
  try {
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ja');
    const { wrong, problems } = await screenshots(page, 'ja');
    assert.equal(wrong.text, messages.kDecryptWrongPassword);
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
  }
});

test('every text of the page is the programs\' own, in both languages', async () => {
  // The table the page carries, as built into it.
  const html = fs.readFileSync(pageFile, 'utf8');
  const line = html.split('\n').find((l) => l.startsWith('const TEXTS = '));
  assert.ok(line, 'the page carries its table');
  const carried = JSON.parse(line.slice('const TEXTS = '.length, -1));
  assert.deepEqual(carried, programTexts);
  // And what it shows from it.
  for (const lang of ['ja', 'en']) {
    const { page } = await openPage(browser, `${pageUrl}#lang=${lang}`);
    try {
      const shown = await page.$$eval('[data-text]', (elements) => elements.map((e) => [e.dataset.text, e.textContent]));
      assert.ok(shown.length > 0);
      for (const [name, text] of shown) assert.equal(text, programTexts[name][lang], `${lang} ${name}`);
    } finally {
      await page.close();
    }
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
