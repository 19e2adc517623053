// Opening and listing a huge table in the browser page (vallix.html in
// headless chromium): a 200,000-record archive (crafted_archive many), the
// time from 開く until the first rows are shown and the memory it takes, the
// core's (the worker: WebAssembly memory and JavaScript heap) and the
// browser's. Not a test: it prints figures.
//
//   node bench/web_list.mjs [KIND]          (many, or long-paths)
//   BUILD=build/native  PAGE=build/wasm/web/vallix.html
// Needs the web tests' packages: (cd web/tests && npm ci)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.BUILD || path.join(root, 'build/native');
process.env.VALLIX_CLI = path.join(build, 'cli/vallix');
process.env.VALLIX_PAGE_TEXTS = path.join(build, 'tests/page_texts');
process.env.VALLIX_CRAFTED = path.join(build, 'tests/crafted_archive');
if (process.env.PAGE) process.env.VALLIX_PAGE = path.resolve(process.env.PAGE);
const work = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'vallix-web-list.'));
process.env.VALLIX_WEB_WORK = work;
const harness = await import(path.join(root, 'web/tests/harness.mjs'));

const kind = process.argv[2] || 'many';
const mib = (bytes) => (bytes / 1048576).toFixed(1);

try {
  const { file, count } = harness.craftedArchive(kind);
  console.log(`${kind}: ${count} records, archive ${mib(fs.statSync(file).size)} MiB`);
  // Three runs, each in a browser of its own; the fastest is kept.
  const times = [];
  for (let run = 0; run < 3; run++) {
    const browser = await harness.launch('ja-JP');
    try {
      const { page } = await harness.openPage(browser);
      await (await page.$('#open-pick')).uploadFile(file);
      await page.$eval('#open-password', (element) => { element.value = 'secret-パス'; });
      const start = Date.now();
      await page.click('#open-button');
      await page.waitForFunction(() => document.querySelector('#entries-rows .entry:not(.loading)'),
                                 { timeout: 600000, polling: 10 });
      const seconds = (Date.now() - start) / 1000;
      times.push(seconds);
      await harness.waitIdle(page);
      const core = await harness.coreMemory(page);
      const shown = await harness.pageMemory(page);
      const bound = (64 << 20) + 200 * count;
      const peaks = harness.browserMemory(browser);
      console.log(`run ${run + 1}: listed in ${seconds.toFixed(2)} s; core ${mib(core.wasm + core.js)} MiB ` +
                  `(WebAssembly ${mib(core.wasm)}, worker JavaScript ${mib(core.js)}; bound ${mib(bound)}); ` +
                  `page JavaScript ${mib(shown.js)} MiB, ${shown.elements} elements; ` +
                  `peak (VmHWM) MiB: ${Object.entries(peaks).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ')}`);
    } finally {
      await browser.close();
    }
  }
  console.log(`fastest: ${Math.min(...times).toFixed(2)} s`);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
