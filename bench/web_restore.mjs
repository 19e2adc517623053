// Restore throughput of the browser page (vallix.html in headless chromium,
// one thread in its worker) against the native reader on one core, on the
// same archive, in the same run. Not a test: it prints figures.
//
//   node bench/web_restore.mjs [MiB]        (default 256)
//   BUILD=build/native  PAGE=build/wasm/web/vallix.html
// Needs the web tests' packages: (cd web/tests && npm ci)
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.BUILD || path.join(root, 'build/native');
process.env.VALLIX_CLI = path.join(build, 'cli/vallix');
if (process.env.PAGE) process.env.VALLIX_PAGE = path.resolve(process.env.PAGE);
const work = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'vallix-web-bench.'));
process.env.VALLIX_WEB_WORK = work;
const harness = await import(path.join(root, 'web/tests/harness.mjs'));

const mib = Number(process.argv[2] || 256);
const password = 'bench-パス';
const generator = path.join(build, 'bench/archive_bench');

function seconds(fn) {
  const start = process.hrtime.bigint();
  fn();
  return Number(process.hrtime.bigint() - start) / 1e9;
}

try {
  // The benchmarks' corpus: text-like and random data, small and large files.
  const corpus = path.join(work, 'corpus');
  execFileSync(generator, ['--corpus', corpus, String(mib)], { stdio: 'inherit' });
  const archive = path.join(work, 'corpus.vxar');
  harness.vallix(['encrypt', '-q', '-o', archive, corpus], password);
  const archiveMiB = fs.statSync(archive).size / 1048576;
  const sourceMiB = Number(execFileSync('du', ['-sb', corpus], { encoding: 'utf8' }).split('\t')[0]) / 1048576;

  // Native: the reader pinned to one core, restoring into a folder; twice,
  // the faster kept (the second finds the archive in the page cache).
  const passwordFile = path.join(work, 'password.txt');
  fs.writeFileSync(passwordFile, password + '\n');
  let native = Infinity;
  for (let run = 0; run < 2; run++) {
    const out = path.join(work, `native-${run}`);
    fs.mkdirSync(out);
    native = Math.min(native, seconds(() => {
      const result = spawnSync('taskset', ['-c', '0', harness.cli, 'decrypt', '-q', archive, '-C', out,
                                           '--password-file', passwordFile]);
      if (result.status !== 0) throw new Error('vallix decrypt failed: ' + result.stderr);
    }));
    fs.rmSync(out, { recursive: true, force: true });
  }

  // The page: open, then the zip route from the click to its end; twice.
  const browser = await harness.launch('ja-JP');
  let page = Infinity;
  try {
    for (let run = 0; run < 2; run++) {
      const { page: tab, downloads } = await harness.openPage(browser);
      const opened = await harness.chooseArchive(tab, archive, password);
      if (!opened.listed) throw new Error('the page did not open the archive');
      const start = Date.now();
      await tab.click('#save-zip');
      await harness.waitIdle(tab, 3600000);
      const outcome = await tab.evaluate(() => document.body.dataset.outcome);
      if (outcome !== 'kDecrypted') throw new Error('the page said ' + outcome);
      await harness.downloaded(downloads, 'corpus.zip', 600000);
      page = Math.min(page, (Date.now() - start) / 1000);
      await tab.close();
      fs.rmSync(downloads, { recursive: true, force: true });
    }
  } finally {
    await browser.close();
  }

  const size = fs.statSync(harness.pageFile).size;
  console.log(`\narchive ${archiveMiB.toFixed(1)} MiB of ${sourceMiB.toFixed(1)} MiB source (archive_bench corpus)`);
  console.log(`native vallix decrypt, one core (taskset): ${native.toFixed(2)} s, ${(sourceMiB / native).toFixed(1)} MiB/s of output`);
  console.log(`page, zip route (worker, one thread):      ${page.toFixed(2)} s, ${(sourceMiB / page).toFixed(1)} MiB/s of output`);
  console.log(`page / native: ${(native / page).toFixed(2)}`);
  console.log(`page size: ${size} bytes (${(size / 1024).toFixed(0)} KiB)`);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
