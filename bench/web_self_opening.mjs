// How a self-opening page may carry its archive: pages of `mib` MiB of
// random bytes in each form, opened from disk in chromium, one browser per
// page. For each: the file's size against the archive, the time until the
// archive is a Blob in the page, and the renderer's and browser's peak
// memory (VmHWM).
//   node bench/web_self_opening.mjs [MIB...]     (default 32 128)
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

import { browserMemory, launch, work } from '../web/tests/harness.mjs';

const forms = {
  // base64 in a data block, read out in slices of its one text node
  'script, slices': { wrap: (b64) => `<script type="application/x-test" id="a">${b64}</script>`, read: 'slices' },
  'script, textContent': { wrap: (b64) => `<script type="application/x-test" id="a">${b64}</script>`, read: 'whole' },
  // the same in a template (parsed as HTML into a fragment)
  'template, slices': { wrap: (b64) => `<template id="a">${b64}</template>`, read: 'slices' },
  // in a comment
  'comment, slices': { wrap: (b64) => `<!--${b64}-->`, read: 'comment' },
};

async function measure(file, read) {
  const browser = await launch('ja-JP');
  try {
    const page = await browser.newPage();
    const start = Date.now();
    await page.goto('file://' + file, { timeout: 600000 });
    const loaded = (Date.now() - start) / 1000;
    const made = await page.evaluate((how) => {
      const t0 = performance.now();
      let text;
      if (how === 'comment') {
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_COMMENT);
        text = walker.nextNode();
      } else {
        const element = document.getElementById('a');
        text = element.content ? element.content.firstChild : element.firstChild;
      }
      const parts = [];
      if (how === 'whole') {
        parts.push(text.textContent || text.data);
      } else {
        for (let at = 0; at < text.length; at += 4 << 20) parts.push(text.substringData(at, 4 << 20));
      }
      window.kept = new Blob(parts);
      return { ms: performance.now() - t0, size: window.kept.size };
    }, read);
    return { loaded, blobSeconds: made.ms / 1000, memory: browserMemory(browser) };
  } finally {
    await browser.close();
  }
}

const sizes = process.argv.slice(2).map(Number);
for (const mib of sizes.length ? sizes : [32, 128]) {
  const bytes = crypto.randomBytes(mib << 20);
  const b64 = bytes.toString('base64');
  for (const [name, form] of Object.entries(forms)) {
    const file = path.join(work, `bench-self-opening-${mib}.html`);
    fs.writeFileSync(file, `<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>${form.wrap(b64)}</body></html>`);
    const result = await measure(file, form.read);
    const overhead = (fs.statSync(file).size / bytes.length - 1) * 100;
    console.log(`${mib} MiB, ${name}: +${overhead.toFixed(1)} %, loaded ${result.loaded.toFixed(2)} s, ` +
                `Blob ${result.blobSeconds.toFixed(2)} s, peak renderer ${result.memory.renderer.toFixed(0)} MiB, ` +
                `browser ${result.memory.browser.toFixed(0)} MiB`);
    fs.rmSync(file);
  }
}
