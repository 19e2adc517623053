// The same cases in each engine (chromium, firefox-esr, WebKitGTK), the page
// opened from disk and from a loopback server: open (the zip, one file), a
// wrong password, a damaged archive, self-extracting files, making from files
// and folders (picked and dropped) and a large restore with the page's memory.
// One browser per engine for all of them; a case is one entry of `cases`.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  artifacts, engines, folderTree, messages, pageFile, pageUrl, root, serve, sha256File, startEngine,
  vallix, vectors, work,
} from './harness.mjs';
import { largeArchive, makePe, makeTree, pageVariant, readCase } from './fixtures.mjs';

const password = 'secret-パス';
const largeMiB = Number(process.env.VALLIX_WEB_LARGE_MIB || 1024);
const winCli = process.env.VALLIX_WIN_CLI || '';

// ---- shared fixtures, made once

const fixtures = {};
function fixture(name, make) {
  if (!(name in fixtures)) fixtures[name] = make();
  return fixtures[name];
}

const sfx = () => fixture('sfx', () => {
  const folder = path.join(work, 'engines-sfx');
  fs.rmSync(folder, { recursive: true, force: true });
  const source = makeTree(path.join(folder, 'inhalt'));
  const expected = folderTree(folder);
  const run = path.join(folder, 'inhalt.run');
  assert.equal(vallix(['sfx', '-o', run, source], password), 0);
  const archive = path.join(work, 'engines-sfx-payload.vxar');
  fs.rmSync(archive, { force: true });
  assert.equal(vallix(['encrypt', '-o', archive, source], password), 0);
  const bytes = fs.readFileSync(archive);
  const half = Math.ceil(bytes.length / 2);
  const exe = path.join(work, 'engines-pe', 'inhalt.exe');
  fs.mkdirSync(path.dirname(exe), { recursive: true });
  fs.writeFileSync(exe, makePe([bytes.subarray(0, half), bytes.subarray(half)]));
  return { files: { linux: run, pe: exe }, expected, source };
});

// The Windows build's own .exe, made under Wine (scripts/test.sh names the
// program after its win64 stage).
const windowsSfx = () => fixture('windows', () => {
  const { source, expected } = sfx();
  const windows = (p) => 'Z:' + p.replace(/\//g, '\\');
  const passwordFile = path.join(work, 'engines-win-password.txt');
  fs.writeFileSync(passwordFile, password + '\n');
  const exe = path.join(work, 'engines-win', 'inhalt.exe');
  fs.mkdirSync(path.dirname(exe), { recursive: true });
  fs.rmSync(exe, { force: true });
  execFileSync(path.join(root, 'scripts/wine-run.sh'),
               [winCli, 'sfx', '-q', '-o', windows(exe), '--password-file', windows(passwordFile), windows(source)],
               { stdio: 'pipe', env: { ...process.env, WINEDEBUG: '-all' } });
  return { files: { windows: exe }, expected };
});

const damaged = () => fixture('damaged', () => {
  const folder = path.join(work, 'engines-errors');
  const source = makeTree(path.join(folder, 'data'));
  const archive = path.join(folder, 'data.vxar');
  fs.rmSync(archive, { force: true });
  assert.equal(vallix(['encrypt', '-o', archive, path.join(source, 'sub', 'b.bin')], password), 0);
  const bytes = fs.readFileSync(archive);
  bytes[1000] ^= 0x55;  // inside the one file's data
  const file = path.join(folder, 'damaged.vxar');
  fs.writeFileSync(file, bytes);
  return file;
});

// A self-opening page of the sfx fixture's tree, and a copy with a byte of
// its archive's data changed inside the base64.
const selfOpeningPages = () => fixture('self-opening', () => {
  const { source, expected } = sfx();
  const folder = path.join(work, 'engines-self-opening');
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  const page = path.join(folder, 'inhalt.html');
  assert.equal(vallix(['html', '-q', '--page', pageFile, '-o', page, source], password), 0);
  const html = fs.readFileSync(page);
  const match = /<script type="application\/x-vallix-archive"[^>]* data-size="(\d+)">/.exec(html.toString('latin1'));
  assert.ok(match, 'the page carries an archive');
  const at = match.index + match[0].length + Math.floor(1000 / 3) * 4;
  const group = Buffer.from(html.subarray(at, at + 4).toString('latin1'), 'base64');
  group[0] ^= 0x55;
  html.write(group.toString('base64'), at, 'latin1');
  const damagedPage = path.join(folder, 'damaged.html');
  fs.writeFileSync(damagedPage, html);
  return { page, damagedPage, expected };
});

const makeSource = () => fixture('make', () => makeTree(path.join(work, 'engines-make', 'reise')));

// ---- what a case does in a tab

async function choose(tab, file, secret) {
  await tab.setFiles('#open-pick', [file]);
  await tab.evaluate((value) => { document.querySelector('#open-password').value = value; }, secret);
  await tab.click('#open-button');
  await tab.waitFor(() => document.body.dataset.state === 'idle');
  return shown(tab);
}

function shown(tab) {
  return tab.evaluate(() => ({
    listed: !document.querySelector('#entries-box').hidden,
    outcome: document.body.dataset.outcome || '',
    text: document.querySelector('#message').textContent,
  }));
}

async function zip(tab, timeout = 600000) {
  await tab.click('#save-zip');
  await tab.waitFor(() => document.body.dataset.state === 'idle', timeout);
  return shown(tab);
}

function zipTree(file) {
  return JSON.parse(execFileSync('python3', [path.join(root, 'web/tests/ziptree.py'), file],
                                 { encoding: 'utf8', maxBuffer: 1 << 26 }));
}

async function make(tab, picks) {
  for (const [selector, files] of picks) await tab.setFiles(selector, files);
  await tab.evaluate((value) => {
    document.querySelector('#make-password').value = value;
    document.querySelector('#make-password2').value = value;
  }, password);
  await tab.click('#make-button');
  await tab.waitFor(() => document.body.dataset.state === 'idle');
  return shown(tab);
}

// A drop on the make panel of folder entries as an engine hands them over:
// `kind` "firefox" has no getMetadata, "refused" fails to read its folder
// (Chromium from disk: EncodingError), "handle" fails so too but has a file
// system handle to walk instead.
function dropEntries(tab, kind) {
  return tab.evaluate(async (kind) => {
    const file = new File(['dropped'], 'inner.txt', { lastModified: 1600000000000 });
    const fileEntry = { isFile: true, isDirectory: false, name: 'inner.txt', file: (ok) => ok(file) };
    const folder = {
      isFile: false, isDirectory: true, name: 'dropped',
      createReader: () => {
        let done = false;
        return {
          readEntries: (ok, fail) => {
            if (kind !== 'firefox') {
              fail(new DOMException('A URI supplied to the API was malformed', 'EncodingError'));
            } else {
              ok(done ? [] : [fileEntry]);
              done = true;
            }
          },
        };
      },
    };
    const handle = {
      kind: 'directory',
      async* entries() { yield ['inner.txt', { kind: 'file', getFile: async () => file }]; },
    };
    const item = { webkitGetAsEntry: () => folder };
    if (kind === 'handle') item.getAsFileSystemHandle = async () => handle;
    const event = new Event('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: { files: [], items: [item] } });
    document.querySelector('#make-clear').click();
    document.querySelector('#make-drop').dispatchEvent(event);
    // The walk is asynchronous: done once something is chosen or said.
    for (let i = 0; i < 100; i++) {
      if (window.vallixPage.makeItems.length || document.querySelector('#message').textContent) break;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    return {
      items: window.vallixPage.makeItems.map((item) => item.path),
      outcome: document.body.dataset.outcome || '',
      text: document.querySelector('#message').textContent,
      picker: Boolean(document.querySelector('#message button')),
    };
  }, kind);
}

async function restoreSfx(tab, { files, expected }) {
  for (const [kind, file] of Object.entries(files)) {
    const opened = await choose(tab, file, password);
    assert.ok(opened.listed, `${kind}: ${opened.text}`);
    const result = await zip(tab);
    assert.equal(result.outcome, 'kDecrypted', kind);
    const zipped = await tab.downloaded('inhalt.zip');
    assert.deepEqual(zipTree(zipped), expected, kind);
    fs.rmSync(zipped);
  }
}

const cases = {
  async 'open and restore a tree (zip, one file)'(tab) {
    const opened = await choose(tab, path.join(vectors, 'tree.vxar'), password);
    assert.ok(opened.listed, opened.text);
    // "Save to a folder" only where the browser has the folder picker.
    const [shown, picker] = await tab.evaluate(() => [
      getComputedStyle(document.querySelector('#save-folder')).display !== 'none', Boolean(window.showDirectoryPicker),
    ]);
    assert.equal(shown, picker, 'the folder button is shown where the folder picker is');
    const result = await zip(tab);
    assert.equal(result.outcome, 'kDecrypted', result.text);
    const expected = readCase('tree').tree;
    assert.deepEqual(zipTree(await tab.downloaded('tree.zip')), expected);
    // One file by its name.
    await tab.evaluate(() => [...document.querySelectorAll('#entries-rows button')]
      .find((link) => link.textContent === 'photos/深い/memo.txt').click());
    await tab.waitFor(() => document.body.dataset.state === 'idle');
    assert.equal(sha256File(await tab.downloaded('memo.txt')), expected['photos/深い/memo.txt'].split(' ')[0]);
  },
  async 'a wrong password and a damaged archive'(tab) {
    const wrong = await choose(tab, path.join(vectors, 'tree.vxar'), 'Secret-パス');
    assert.equal(wrong.text, messages.kDecryptWrongPassword);
    assert.equal(wrong.listed, false);
    const opened = await choose(tab, damaged(), password);
    assert.ok(opened.listed);
    const result = await zip(tab);
    assert.equal(result.text, messages.kDecryptDamaged);
  },
  async 'self-extracting files'(tab) {
    await restoreSfx(tab, sfx());
  },
  async 'a self-extracting .exe made by the Windows build'(tab) {
    await restoreSfx(tab, windowsSfx());
  },
  async 'make from picked files and a picked folder'(tab) {
    const source = makeSource();
    const file = path.join(vectors, 'tree.case');
    // Firefox's driver picks no folder (WebDriver BiDi input.setFiles takes
    // files only): there the drop case below walks the folders.
    const picks = tab.picksFolders ? [['#make-pick-folder', [source]], ['#make-pick-files', [file]]]
      : [['#make-pick-files', [file]]];
    const result = await make(tab, picks);
    assert.equal(result.outcome, 'kEncrypted', result.text);
    const archive = await tab.downloaded(tab.picksFolders ? 'reise.vxar' : 'tree.vxar');
    const restored = path.join(work, `engines-made-${path.basename(tab.downloads)}`);
    fs.rmSync(restored, { recursive: true, force: true });
    fs.mkdirSync(restored);
    assert.equal(vallix(['decrypt', archive, '-C', restored], password), 0);
    // A picked folder carries no empty folders.
    const expected = tab.picksFolders ? folderTree(path.dirname(source)) : {};
    for (const key of Object.keys(expected)) if (key.includes('空')) delete expected[key];
    expected['tree.case'] = folderTree(vectors)['tree.case'];
    assert.deepEqual(folderTree(restored), expected);
  },
  async 'dropped folders are walked, or refused with the picker offered'(tab) {
    for (const kind of ['firefox', 'handle']) {
      const walked = await dropEntries(tab, kind);
      assert.deepEqual(walked.items, ['dropped', 'dropped/inner.txt'], kind);
      assert.equal(walked.text, '', kind);
    }
    const refused = await dropEntries(tab, 'refused');
    assert.equal(refused.outcome, 'kWebFolderDropRefused');
    assert.equal(refused.text.startsWith(messages.kWebFolderDropRefused), true, refused.text);
    assert.ok(refused.text.includes('dropped'));
    assert.ok(refused.picker);
  },
};

// An engine whose page process grows with the restore whatever route the
// page takes: its figures are reported, not bounded.
const unbounded = {
  webkit: 'WebKitGTK offers the page no file to write into (no private file system, no folder ' +
          'picker); the zip\'s Blobs live in its network process, and its web process keeps the ' +
          'buffers read and handed over during the restore, uncollected while it runs',
};

// ---- every engine, from disk and from a server

let server;
before(async () => {
  assert.ok(fs.existsSync(pageFile), `no page at ${pageFile}`);
  server = await serve();
});
after(() => server && server.server.close());

for (const engine of engines) {
  describe(engine, () => {
    let browser;
    before(async () => { browser = await startEngine(engine, 'ja-JP'); });
    after(async () => {
      if (browser) await browser.close();
    });

    for (const origin of ['file', 'http']) {
      for (const [name, run] of Object.entries(cases)) {
        const skip = name.includes('Windows build') && !winCli
          ? 'no Windows build named (VALLIX_WIN_CLI); scripts/test.sh runs it after win64' : false;
        test(`${engine} ${origin}: ${name}`, { skip }, async () => {
          const tab = await browser.open(origin === 'file' ? pageUrl : server.url);
          try {
            await run(tab);
          } finally {
            await tab.close();
          }
        });
      }
      test(`${engine} ${origin}: the page, opened, looks right (screenshot)`, async () => {
        const tab = await browser.open(origin === 'file' ? pageUrl : server.url);
        try {
          assert.ok((await choose(tab, path.join(vectors, 'tree.vxar'), password)).listed);
          await tab.screenshot(path.join(artifacts, `web-${engine}-${origin}-opened.png`));
        } finally {
          await tab.close();
        }
      });
    }

    // A fault inside the worker while decrypting: under its own heading,
    // with its name and message (WebKit's stack holds neither).
    test(`${engine} file: a fault in the worker is shown with its name and message`, async () => {
      const faulty = fixture('faulty', () => pageVariant('worker-fault', (script) =>
        script.replace('async next(message) {', "async next(message) {throw new RangeError('planted fault');")));
      const tab = await browser.open(faulty);
      try {
        assert.ok((await choose(tab, path.join(vectors, 'tree.vxar'), password)).listed);
        const result = await zip(tab);
        assert.equal(result.outcome, 'kDecryptFailed');
        assert.ok(result.text.startsWith(messages.kDecryptFailed + messages.kWebErrorDetails + 'RangeError: planted fault'),
                  result.text);
        assert.ok(!result.text.includes(messages.kWebItemsLeftOut));
      } finally {
        await tab.close();
      }
    });

    // A self-opening page from disk, as a recipient opens one from a mail:
    // its name at once, a wrong and the right password, and one with a byte
    // of its archive changed.
    test(`${engine} file: a self-opening page, right and wrong password, damaged`, async () => {
      const { page, damagedPage, expected } = selfOpeningPages();
      const open = async (file, secret) => {
        const tab = await browser.open('file://' + file);
        await tab.waitFor(() => document.body.dataset.selfOpening === 'true' &&
                          !document.querySelector('#open-button').disabled);
        const chosen = await tab.evaluate(() => document.querySelector('#open-chosen').textContent);
        assert.ok(chosen.startsWith('inhalt.vxar ('), chosen);
        await tab.evaluate((value) => { document.querySelector('#open-password').value = value; }, secret);
        await tab.click('#open-button');
        await tab.waitFor(() => document.body.dataset.state === 'idle');
        return tab;
      };
      let tab = await open(page, 'Secret-パス');
      try {
        assert.equal((await shown(tab)).text, messages.kDecryptWrongPassword);
      } finally {
        await tab.close();
      }
      tab = await open(page, password);
      try {
        assert.ok((await shown(tab)).listed);
        const result = await zip(tab);
        assert.equal(result.outcome, 'kDecrypted', result.text);
        assert.deepEqual(zipTree(await tab.downloaded('inhalt.zip')), expected);
      } finally {
        await tab.close();
      }
      tab = await open(damagedPage, password);
      try {
        assert.equal((await zip(tab)).text, messages.kDecryptDamaged);
      } finally {
        await tab.close();
      }
    });

    for (const origin of ['file', 'http']) {
      test(`${engine} ${origin}: a ${largeMiB} MiB archive is restored through the zip, the page's memory bounded`, async () => {
        const { archive, data } = largeArchive(largeMiB, password);
        const tab = await browser.open(origin === 'file' ? pageUrl : server.url);
        try {
          assert.ok((await choose(tab, archive, password)).listed);
          // A cancel first: nothing offered, nothing said, no zip left behind.
          const zips = () => tab.evaluate(async () => {
            const names = [];
            try {
              for await (const name of (await navigator.storage.getDirectory()).keys()) names.push(name);
            } catch (error) { /* no private file system here */ }
            return names.filter((name) => name.startsWith('vallix-zip-'));
          });
          const before = await zips();
          await tab.click('#save-zip');
          await tab.waitFor(() => !document.querySelector('#progress').hidden &&
                            document.querySelector('#progress-bar').value > 0.02, 120000);
          await tab.click('#progress-cancel');
          await tab.waitFor(() => document.body.dataset.state === 'idle');
          assert.equal((await shown(tab)).outcome, '');
          assert.deepEqual((await zips()).filter((name) => !before.includes(name)), []);
          // The peaks from here on are this restore's.
          browser.memory(true);
          const atStart = browser.memory();
          const start = Date.now();
          const result = await zip(tab, 3600000);
          const seconds = (Date.now() - start) / 1000;
          assert.equal(result.outcome, 'kDecrypted', result.text);
          const file = await tab.downloaded(path.basename(archive, '.vxar') + '.zip', 600000);
          const peaks = browser.memory();
          console.log(`# ${engine} ${origin}: ${(fs.statSync(archive).size / 1048576).toFixed(0)} MiB restored in ` +
                      `${seconds.toFixed(1)} s; peak memory (VmHWM), MiB: page ${peaks.page.toFixed(0)} (from ${atStart.page.toFixed(0)}); ` +
                      Object.entries(peaks.all).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', '));
          assert.equal(zipTree(file)['data.bin'].split(' ')[0], sha256File(data));
          fs.rmSync(file);
          assert.ok(peaks.page > 0, 'the page\'s process was measured');
          if (unbounded[engine]) console.log(`# ${engine}: ${unbounded[engine]}`);
          else assert.ok(peaks.page < 300, `the page's process peaked at ${peaks.page.toFixed(0)} MiB`);
        } finally {
          await tab.close();
        }
      });
    }
  });
}
