// The page's build of the core outside the browser: its wasm SIMD Camellia
// decryption against the known answers and the table code (camellia_check,
// built beside the page).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { pageFile, root } from './harness.mjs';

test('the wasm SIMD Camellia path decrypts the known answers and agrees with the tables', () => {
  const check = path.join(path.dirname(pageFile), 'camellia_check.js');
  assert.ok(fs.existsSync(check), `no ${check} (built with the page)`);
  const result = spawnSync(process.execPath, [check, path.join(root, 'tests/data/camellia.vec')],
                           { encoding: 'utf8' });
  assert.equal(result.status, 0, result.stdout + result.stderr);
  assert.match(result.stdout, /known answers \(up to \d+ blocks\), 90 random cases: 0 failed/);
});
