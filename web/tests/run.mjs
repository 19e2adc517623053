// Runs the browser tests and ends with "N passed, N failed"; the exit status
// is non-zero when a test failed.
import path from 'node:path';
import { run } from 'node:test';
import { spec } from 'node:test/reporters';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const only = process.argv.slice(2);
let passed = 0;
let failed = 0;
const stream = run({
  files: ['core.test.mjs', 'page.test.mjs', 'engines.test.mjs'].map((name) => path.join(here, name)),
  concurrency: 1,
  timeout: 30 * 60 * 1000,
  testNamePatterns: only.length ? only : undefined,
});
stream.on('test:pass', (event) => { if (event.details.type !== 'suite' && !event.skip) passed += 1; });
stream.on('test:fail', (event) => { if (event.details.type !== 'suite') failed += 1; });
stream.on('end', () => {
  console.log(`\n${passed} passed, ${failed} failed`);
  process.exitCode = failed > 0 || passed === 0 ? 1 : 0;
});
stream.compose(spec).pipe(process.stdout);
