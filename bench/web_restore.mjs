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
process.env.VALLIX_PAGE_TEXTS = path.join(build, 'tests/page_texts');
if (process.env.PAGE) process.env.VALLIX_PAGE = path.resolve(process.env.PAGE);
const work = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'vallix-web-bench.'));
process.env.VALLIX_WEB_WORK = work;
const harness = await import(path.join(root, 'web/tests/harness.mjs'));

const mib = Number(process.argv[2] || 256);
const password = 'bench-パス';
const generator = path.join(build, 'bench/archive_bench');

// CPU seconds of the browser's processes, by type (renderer: the page and
// its worker), from /proc.
function browserCpu(browser) {
  const ticks = 100;
  const cpu = {};
  const visit = (pid) => {
    try {
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const type = (cmdline.match(/--type=([a-z-]+)/) || [null, 'browser'])[1];
      const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      cpu[type] = (cpu[type] || 0) + (Number(fields[11]) + Number(fields[12])) / ticks;
      const children = fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim();
      for (const child of children.split(/\s+/).filter(Boolean)) visit(child);
    } catch (error) { /* gone */ }
  };
  visit(browser.process().pid);
  return cpu;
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
  // On a shared machine the CPU seconds say more than the wall clock.
  let native = { wall: Infinity, cpu: Infinity };
  for (let run = 0; run < 2; run++) {
    const out = path.join(work, `native-${run}`);
    fs.mkdirSync(out);
    const start = process.hrtime.bigint();
    const result = spawnSync('bash', ['-c', 'taskset -c 0 "$@" || exit 1; times', 'bash', harness.cli,
                                      'decrypt', '-q', archive, '-C', out, '--password-file', passwordFile],
                             { encoding: 'utf8' });
    const wall = Number(process.hrtime.bigint() - start) / 1e9;
    if (result.status !== 0) throw new Error('vallix decrypt failed: ' + result.stderr);
    // `times`: the shell's own line, then its children's "0m1.234s 0m0.056s".
    const [user, sys] = result.stdout.trim().split('\n').pop().split(' ')
      .map((t) => { const [m, sec] = t.replace('s', '').split('m'); return Number(m) * 60 + Number(sec); });
    native = { wall: Math.min(native.wall, wall), cpu: Math.min(native.cpu, user + sys) };
    fs.rmSync(out, { recursive: true, force: true });
  }

  // The page: open, then the zip route from the click to its end; twice.
  const browser = await harness.launch('ja-JP');
  let page = { wall: Infinity, cpu: Infinity, all: Infinity };
  try {
    for (let run = 0; run < 2; run++) {
      const { page: tab, downloads } = await harness.openPage(browser);
      const opened = await harness.chooseArchive(tab, archive, password);
      if (!opened.listed) throw new Error('the page did not open the archive');
      const start = Date.now();
      const before = browserCpu(browser);
      await tab.click('#save-zip');
      await harness.waitIdle(tab, 3600000);
      const outcome = await tab.evaluate(() => document.body.dataset.outcome);
      if (outcome !== 'kDecrypted') throw new Error('the page said ' + outcome);
      await harness.downloaded(downloads, 'corpus.zip', 600000);
      const wall = (Date.now() - start) / 1000;
      const after = browserCpu(browser);
      const sum = (cpu) => Object.values(cpu).reduce((a, b) => a + b, 0);
      const renderer = (after.renderer || 0) - (before.renderer || 0);
      if (wall < page.wall) page = { wall, cpu: renderer, all: sum(after) - sum(before) };
      await tab.close();
      fs.rmSync(downloads, { recursive: true, force: true });
    }
  } finally {
    await browser.close();
  }

  const size = fs.statSync(harness.pageFile).size;
  console.log(`\narchive ${archiveMiB.toFixed(1)} MiB of ${sourceMiB.toFixed(1)} MiB source (archive_bench corpus)`);
  const rate = (s) => `${(sourceMiB / s).toFixed(1)} MiB/s`;
  console.log(`native vallix decrypt, one core (taskset): wall ${native.wall.toFixed(2)} s (${rate(native.wall)}), ` +
              `CPU ${native.cpu.toFixed(2)} s (${rate(native.cpu)})`);
  console.log(`page, zip route, worker on one thread:     wall ${page.wall.toFixed(2)} s (${rate(page.wall)}), ` +
              `CPU ${page.cpu.toFixed(2)} s in the page's process (${rate(page.cpu)}), ` +
              `${page.all.toFixed(2)} s in all of chromium`);
  console.log(`page / native throughput: wall ${(native.wall / page.wall).toFixed(2)}, CPU ${(native.cpu / page.cpu).toFixed(2)}`);
  console.log(`page size: ${size} bytes (${(size / 1024).toFixed(0)} KiB)`);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
