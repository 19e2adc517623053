// Helpers of the browser tests: Debian's chromium driven by puppeteer-core,
// the page opened from disk, downloads caught in a folder, the native vallix;
// and the same few operations in each engine (`startEngine`): chromium and
// firefox-esr through puppeteer-core, WebKitGTK through webkit_driver.py.
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const pageFile = process.env.VALLIX_PAGE || path.join(root, 'build/wasm/web/vallix.html');
export const cli = process.env.VALLIX_CLI || path.join(root, 'build/native/cli/vallix');
export const work = process.env.VALLIX_WEB_WORK || path.join(root, 'build/wasm/web-tests');
export const artifacts = process.env.VALLIX_ARTIFACTS || path.join(work, 'artifacts');
export const vectors = path.join(root, 'tests/data/vxar');
export const pageUrl = 'file://' + pageFile;

fs.mkdirSync(work, { recursive: true });
fs.mkdirSync(artifacts, { recursive: true });

// The programs' texts for the page, both languages, as the native build of
// web/page_texts.cpp prints them from texts/ui_texts.def.
export const pageTextsProgram = process.env.VALLIX_PAGE_TEXTS || path.join(root, 'build/native/tests/page_texts');
export const programTexts = (() => {
  if (!fs.existsSync(pageTextsProgram)) throw new Error(`no ${pageTextsProgram} (build/native first)`);
  return JSON.parse(execFileSync(pageTextsProgram, { encoding: 'utf8' }));
})();
export const messages = Object.fromEntries(Object.entries(programTexts).map(([name, text]) => [name, text.ja]));
export const englishMessages = Object.fromEntries(Object.entries(programTexts).map(([name, text]) => [name, text.en]));

// Every request any page made, for the no-network check.
export const requests = [];

export async function launch(lang = 'ja-JP') {
  const browser = await puppeteer.launch({
    executablePath: process.env.VALLIX_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // A large restore keeps one wait running for minutes.
    protocolTimeout: 60 * 60 * 1000,
    args: ['--no-sandbox', `--lang=${lang}`, `--accept-lang=${lang}`, '--disable-gpu', '--no-first-run'],
    env: { ...process.env, LANGUAGE: lang.replace('-', '_') },
  });
  browser.on('targetcreated', async (target) => {
    // Workers' requests too.
    try {
      const session = await target.createCDPSession();
      session.on('Network.requestWillBeSent', (event) => requests.push(event.request.url));
      await session.send('Network.enable');
      await session.send('Runtime.runIfWaitingForDebugger').catch(() => {});
    } catch (error) { /* a target that went away */ }
  });
  return browser;
}

let downloadCount = 0;

// A fresh page on `url` whose downloads land in a new folder (returned).
export async function openPage(browser, url = pageUrl) {
  const page = await browser.newPage();
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => console.log('page error:', error.message));
  const downloads = path.join(work, `downloads-${process.pid}-${++downloadCount}`);
  fs.rmSync(downloads, { recursive: true, force: true });
  fs.mkdirSync(downloads, { recursive: true });
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.state === 'idle');
  return { page, downloads };
}

export async function waitIdle(page, timeout = 120000) {
  await page.waitForFunction(() => document.body.dataset.state === 'idle', { timeout, polling: 100 });
}

export async function outcome(page) {
  return page.evaluate(() => ({
    name: document.body.dataset.outcome || '',
    text: document.querySelector('#message').textContent,
  }));
}

// Waits until `name` is downloaded completely; its path.
export async function downloaded(folder, name, timeout = 120000) {
  const file = path.join(folder, name);
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    const names = fs.readdirSync(folder);
    if (names.includes(name) && !names.some((n) => /\.(crdownload|part)$/.test(n))) return file;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`no download ${name} in ${folder}: ${fs.readdirSync(folder).join(', ')}`);
}

// Waits a moment and tells what was downloaded at all.
export async function downloadsAfter(folder, ms = 1500) {
  await new Promise((resolve) => setTimeout(resolve, ms));
  return fs.readdirSync(folder);
}

export async function chooseArchive(page, file, password) {
  await (await page.$('#open-pick')).uploadFile(file);
  await page.$eval('#open-password', (element, value) => { element.value = value; }, password);
  await page.click('#open-button');
  await waitIdle(page);
  return page.evaluate(async () => ({
    listed: !document.querySelector('#entries-box').hidden,
    entries: await window.vallixPage.rows(0, window.vallixPage.entryCount),
    outcome: document.body.dataset.outcome || '',
    text: document.querySelector('#message').textContent,
  }));
}

// The zip route: the page's zip, read back with Python's zipfile.
export async function saveZip(page, downloads, zipName) {
  await page.click('#save-zip');
  await waitIdle(page);
  const result = await outcome(page);
  if (!zipName) return { result, tree: null };
  const zip = await downloaded(downloads, zipName);
  const tree = JSON.parse(execFileSync('python3', [path.join(root, 'web/tests/ziptree.py'), zip],
                                      { encoding: 'utf8', maxBuffer: 1 << 26 }));
  return { result, tree, zip };
}

export function sha256File(file) {
  const hash = crypto.createHash('sha256');
  const fd = fs.openSync(file, 'r');
  const buffer = Buffer.alloc(1 << 20);
  for (;;) {
    const n = fs.readSync(fd, buffer, 0, buffer.length, null);
    if (n === 0) break;
    hash.update(buffer.subarray(0, n));
  }
  fs.closeSync(fd);
  return hash.digest('hex');
}

// A folder as a tree like the zip's: "sha size mtime" per file, "folder".
export function folderTree(folder, withTimes = true) {
  const tree = {};
  const walk = (dir, prefix) => {
    for (const name of fs.readdirSync(dir).sort()) {
      const full = path.join(dir, name);
      const rel = prefix ? `${prefix}/${name}` : name;
      const stat = fs.statSync(full);
      if (stat.isDirectory()) {
        tree[rel] = 'folder';
        walk(full, rel);
      } else {
        tree[rel] = `${sha256File(full)} ${stat.size}` + (withTimes ? ` ${Math.floor(stat.mtimeMs / 1000)}` : '');
      }
    }
  };
  walk(folder, '');
  return tree;
}

export function withoutTimes(tree) {
  return Object.fromEntries(Object.entries(tree).map(([k, v]) => [k, v.split(' ').slice(0, 2).join(' ')]));
}

export function vallix(args, password) {
  if (!fs.existsSync(cli)) throw new Error(`no vallix at ${cli} (build/native first)`);
  const passwordFile = path.join(work, 'password.txt');
  fs.writeFileSync(passwordFile, password + '\n');
  try {
    execFileSync(cli, [...args, '--password-file', passwordFile], { stdio: 'pipe' });
    return 0;
  } catch (error) {
    return error.status;
  }
}

// A static server of the page's folder on 127.0.0.1: the origin the folder
// route needs for its test handle (the browser's private file system).
export async function serve() {
  const server = http.createServer((request, response) => {
    const file = path.join(path.dirname(pageFile), path.basename(decodeURIComponent(request.url.split('?')[0])));
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404);
        response.end();
        return;
      }
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(data);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}/${path.basename(pageFile)}` };
}

// The folder route into a fresh folder of the page's private file system
// (the picker itself is a window no headless browser shows).
export async function saveFolder(page) {
  await page.evaluate(async () => {
    const storage = await navigator.storage.getDirectory();
    await storage.removeEntry('target', { recursive: true }).catch(() => {});
    const target = await storage.getDirectoryHandle('target', { create: true });
    window.showDirectoryPicker = async () => target;
  });
  await page.click('#save-folder');
  await waitIdle(page);
  const result = await outcome(page);
  const tree = await page.evaluate(async () => {
    const out = {};
    const walk = async (folder, prefix) => {
      for await (const [name, handle] of folder.entries()) {
        const rel = prefix ? `${prefix}/${name}` : name;
        if (handle.kind === 'directory') {
          out[rel] = 'folder';
          await walk(handle, rel);
        } else {
          const file = await handle.getFile();
          const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await file.arrayBuffer()));
          out[rel] = [...digest].map((b) => b.toString(16).padStart(2, '0')).join('') + ' ' + file.size;
        }
      }
    };
    await walk(await (await navigator.storage.getDirectory()).getDirectoryHandle('target'), '');
    return out;
  });
  return { result, tree };
}

// Peak resident memory (VmHWM) of the browser's processes, in MiB, by type.
export function browserMemory(browser) {
  const top = browser.process().pid;
  const peaks = {};
  const children = (pid) => {
    try {
      return fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean);
    } catch (error) {
      return [];
    }
  };
  const visit = (pid) => {
    try {
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const type = (cmdline.match(/--type=([a-z-]+)/) || [null, 'browser'])[1];
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      const hwm = Number((status.match(/VmHWM:\s+(\d+)/) || [0, 0])[1]) / 1024;
      peaks[type] = Math.max(peaks[type] || 0, hwm);
    } catch (error) { /* gone */ }
    for (const child of children(pid)) visit(child);
  };
  visit(top);
  return peaks;
}

// An archive of crafted_archive (a native test program): its path and the
// number of records. Kept for later runs.
export const craftedProgram = process.env.VALLIX_CRAFTED || path.join(root, 'build/native/tests/crafted_archive');
export function craftedArchive(kind) {
  const file = path.join(work, `crafted-${kind}.vxar`);
  const count = Number(execFileSync(craftedProgram, [kind, file], { encoding: 'utf8' }).trim());
  return { file, count };
}

// What the worker holding the open archive keeps, in bytes: its core's
// WebAssembly memory (which only grows: the peak) and its JavaScript heap
// after a collection.
export async function coreMemory(page) {
  for (const worker of page.workers()) {
    const wasm = await worker.evaluate(() => (typeof core !== 'undefined' && core ? core.HEAP8.length : 0)).catch(() => 0);
    if (!wasm) continue;
    await worker.client.send('HeapProfiler.collectGarbage');
    const { usedSize } = await worker.client.send('Runtime.getHeapUsage');
    return { wasm, js: usedSize };
  }
  throw new Error('no worker holds a core');
}

// The page's own share: its main thread's JavaScript heap after a
// collection and its element count.
export async function pageMemory(page) {
  const session = await page.createCDPSession();
  await session.send('HeapProfiler.collectGarbage');
  const { usedSize } = await session.send('Runtime.getHeapUsage');
  await session.detach();
  return { js: usedSize, elements: await page.evaluate(() => document.getElementsByTagName('*').length) };
}

// axe-core's violations on the page as it is now (injected through the
// debugger: the page's policy allows no script of ours).
const axeSource = fs.readFileSync(path.join(root, 'web/tests/node_modules/axe-core/axe.min.js'), 'utf8');
export async function axeViolations(page) {
  await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
}

// ---- every engine

// The engines the cross-engine cases run in (VALLIX_ENGINES narrows them).
export const engines = (process.env.VALLIX_ENGINES || 'chromium firefox webkit').split(/\s+/).filter(Boolean);

// Peak resident memory (VmHWM, MiB) of a process tree, by the name `kind`
// gives each process; with `reset`, each peak starts again from the
// process's present size (clear_refs 5), so that the next figures are
// one job's.
function treeMemory(top, kind, reset = false) {
  const peaks = {};
  const visit = (pid) => {
    try {
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      const hwm = Number((status.match(/VmHWM:\s+(\d+)/) || [0, 0])[1]) / 1024;
      const type = kind(cmdline, status);
      if (type) peaks[type] = Math.max(peaks[type] || 0, hwm);
      if (reset) fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');
    } catch (error) { /* gone */ }
    // Children of every thread: firefox forks its fork server off one.
    const children = [];
    try {
      for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
        children.push(...fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim().split(/\s+/).filter(Boolean));
      }
    } catch (error) { /* gone */ }
    for (const child of children) visit(child);
  };
  visit(top);
  return peaks;
}


// A tab of a puppeteer-driven browser.
function puppeteerTab(page, downloads, picksFolders) {
  return {
    downloads,
    picksFolders,
    evaluate: (fn, ...args) => page.evaluate(fn, ...args),
    waitFor: (fn, timeout = 120000) => page.waitForFunction(fn, { timeout, polling: 100 }),
    setFiles: async (selector, files) => (await page.$(selector)).uploadFile(...files),
    click: (selector) => page.$eval(selector, (element) => element.click()),
    screenshot: (file) => page.screenshot({ path: file, fullPage: true }),
    downloaded: (name, timeout) => downloaded(downloads, name, timeout),
    close: () => page.close(),
  };
}

async function startPuppeteer(engine, lang) {
  const firefox = engine === 'firefox';
  const downloads = path.join(work, `downloads-${engine}-${process.pid}`);
  fs.mkdirSync(downloads, { recursive: true });
  const browser = firefox
    ? await puppeteer.launch({
      browser: 'firefox',
      executablePath: process.env.VALLIX_FIREFOX || '/usr/bin/firefox-esr',
      headless: true,
      protocolTimeout: 60 * 60 * 1000,
      extraPrefsFirefox: {
        'intl.accept_languages': lang,
        'browser.download.dir': downloads,
        'browser.download.folderList': 2,
        'browser.download.useDownloadDir': true,
        'browser.download.always_ask_before_handling_new_types': false,
        'browser.download.start_downloads_in_tmp_dir': false,
        'browser.download.alwaysOpenPanel': false,
      },
    })
    : await launch(lang);
  const errorsSeen = new Set();
  return {
    engine,
    async open(url) {
      // One folder per browser (firefox takes it as a setting): emptied for
      // each tab, as the cases run one after the other.
      for (const name of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, name), { recursive: true, force: true });
      const page = await browser.newPage();
      page.on('pageerror', (error) => {
        // Each once: firefox reports every page's refused data: fetch of the core.
        if (errorsSeen.has(error.message)) return;
        errorsSeen.add(error.message);
        console.log(`${engine} page error:`, error.message);
      });
      if (!firefox) {
        const session = await browser.target().createCDPSession();
        await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      }
      await page.goto(url);
      await page.waitForFunction(() => document.body.dataset.state === 'idle');
      return puppeteerTab(page, downloads, !firefox);
    },
    memory(reset) {
      // Firefox names its processes (comm): the page's is a content one,
      // "Isolated Web Co" or "Web Content" from a server, "file:// Content" from disk.
      const peaks = treeMemory(browser.process().pid, (cmdline, status) => {
        if (firefox) return (status.match(/^Name:\s+(.*)$/m) || [null, 'firefox'])[1];
        return (cmdline.match(/--type=([a-z-]+)/) || [null, 'browser'])[1];
      }, reset);
      const page = firefox ? Math.max(0, ...['Isolated Web Co', 'file:// Content', 'Web Content'].map((n) => peaks[n] || 0))
        : peaks.renderer || 0;
      return { page, all: peaks };
    },
    close: () => browser.close(),
  };
}

// WebKitGTK: one view driven by webkit_driver.py (on a private Xvfb when
// there is no display).
async function startWebKit(lang) {
  const driver = path.join(root, 'web/tests/webkit_driver.py');
  const command = process.env.DISPLAY ? ['/usr/bin/python3', driver, lang]
    : ['xvfb-run', '-a', '-s', '-screen 0 1280x1024x24', '/usr/bin/python3', driver, lang];
  const child = spawn(command[0], command.slice(1), {
    stdio: ['pipe', 'pipe', 'inherit'],
    env: { ...process.env, LANGUAGE: lang.replace('-', '_'), WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
  });
  const waiting = new Map();
  const finished = new Set();
  let next = 0;
  let buffered = '';
  child.stdout.on('data', (chunk) => {
    buffered += chunk;
    let cut;
    while ((cut = buffered.indexOf('\n')) >= 0) {
      const line = buffered.slice(0, cut);
      buffered = buffered.slice(cut + 1);
      let message;
      try {
        message = JSON.parse(line);
      } catch (error) {
        continue;  // the engine's own output
      }
      if (message.event === 'download') finished.add(message.path);
      const pending = waiting.get(message.id);
      if (!pending) continue;
      waiting.delete(message.id);
      if (message.error) pending.reject(new Error(`webkit: ${message.error}`));
      else pending.resolve(message.value === undefined ? null : JSON.parse(message.value));
    }
  });
  const call = (op, fields = {}) => new Promise((resolve, reject) => {
    const id = ++next;
    waiting.set(id, { resolve, reject });
    child.stdin.write(JSON.stringify({ id, op, ...fields }) + '\n');
  });
  const evaluate = (fn, ...args) => call('eval', { body: `return (${fn.toString()})(...${JSON.stringify(args)});` });
  let tabs = 0;
  return {
    engine: 'webkit',
    async open(url) {
      const downloads = path.join(work, `downloads-webkit-${process.pid}-${++tabs}`);
      fs.rmSync(downloads, { recursive: true, force: true });
      fs.mkdirSync(downloads, { recursive: true });
      await call('downloads', { folder: downloads });
      await call('load', { url: 'about:blank' });
      await call('load', { url });
      const waitFor = async (fn, timeout = 120000) => {
        const end = Date.now() + timeout;
        while (!(await evaluate(fn))) {
          if (Date.now() > end) throw new Error(`webkit: timed out waiting for ${fn}`);
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
      };
      await waitFor(() => document.body.dataset.state === 'idle');
      return {
        downloads,
        picksFolders: true,
        evaluate,
        waitFor,
        async setFiles(selector, files) {
          await call('files', { paths: files });
          // Done once the page's own change listener (the first) has run.
          await evaluate((s) => {
            const input = document.querySelector(s);
            window.vallixTestChanged = false;
            input.addEventListener('change', () => { window.vallixTestChanged = true; }, { once: true });
            input.click();
          }, selector);
          await waitFor(() => window.vallixTestChanged);
        },
        click: (selector) => evaluate((s) => { document.querySelector(s).click(); }, selector),
        screenshot: (file) => call('screenshot', { path: file }),
        async downloaded(name, timeout = 120000) {
          const file = path.join(downloads, name);
          const end = Date.now() + timeout;
          while (!finished.has(file)) {
            if (Date.now() > end) throw new Error(`no download ${name} in ${downloads}: ${fs.readdirSync(downloads).join(', ')}`);
            await new Promise((resolve) => setTimeout(resolve, 100));
          }
          return file;
        },
        close: () => call('load', { url: 'about:blank' }),
      };
    },
    memory(reset) {
      const peaks = treeMemory(child.pid, (cmdline) => {
        const name = path.basename(cmdline.split('\u0000')[0]);
        return name.startsWith('WebKit') ? name : cmdline.includes('webkit_driver') ? 'driver' : null;
      }, reset);
      return { page: peaks.WebKitWebProcess || 0, all: peaks };
    },
    close: async () => {
      child.stdin.end();
      await new Promise((resolve) => child.once('exit', resolve));
    },
  };
}

// An engine's browser: open(url) gives a tab with evaluate, waitFor,
// setFiles (folders too where `picksFolders`), click, screenshot, downloaded
// and close; memory(reset) the
// peaks (VmHWM, MiB) by process, `page` the page's own process.
export function startEngine(engine, lang = 'ja-JP') {
  if (engine === 'webkit') return startWebKit(lang);
  return startPuppeteer(engine, lang);
}
