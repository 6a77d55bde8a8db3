// The page's module (under node, as the page's engine runs it) beside the
// native build, each measured in the same run:
//   - the whole computation: each build's helper
//     tests/helpers/computation_timing gives its best time over many rounds;
//   - a whole run with every key typed ahead: the native program started
//     without a terminal (its keys on standard input), against a fresh
//     instance of the page's module from its bytes (compiled, instantiated
//     and run to its end, as "Run again" does).
// Each is taken in turn a few times; the best of each and their ratio are
// printed.
//
//   node bench/wasm_ratio.mjs NATIVE_HELPER MODULE_HELPER.js NATIVE_PROGRAM MODULE.js CONSTANTS.js
//
// CONSTANTS.js is the page's host_constants.js (tools/page_constants.py),
// put beside the page's host script as the page has it.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

const [nativeHelper, moduleHelper, nativeProgram, moduleScript, constants] = process.argv.slice(2);

const pageScripts = fs.mkdtempSync(path.join(os.tmpdir(), 'progonka-page-'));
fs.writeFileSync(`${pageScripts}/package.json`, '{"type": "module"}\n');
fs.copyFileSync(new URL('../web/page_host.js', import.meta.url), `${pageScripts}/page_host.js`);
if (moduleScript) fs.copyFileSync(constants, `${pageScripts}/host_constants.js`);
const { memoryFiles, startRun } = moduleScript
  ? await import(`${pageScripts}/page_host.js`)
  : {};
fs.rmSync(pageScripts, { recursive: true });
const rounds = '2000';
const turns = 5;
const keys = '\r' + ' '.repeat(8);

// The helpers write their time to standard error: the shell swaps the two.
const helperTime = (...argv) =>
  Number(execFileSync('sh', ['-c', '"$@" 2>&1 >/dev/null', 'sh', ...argv]).toString().trim());

const drive = fs.mkdtempSync(path.join(os.tmpdir(), 'progonka-bench-'));
function nativeRun() {
  const start = process.hrtime.bigint();
  const run = spawnSync('setsid', ['--wait', nativeProgram], {
    input: keys,
    stdio: ['pipe', 'ignore', 'ignore'],
    env: { ...process.env, PROGONKA_DRIVE_D: drive },
  });
  const took = Number(process.hrtime.bigint() - start);
  if (run.status !== 0) throw new Error(`the native run ended with ${run.status}`);
  return took;
}

const require = createRequire(import.meta.url);
const createProgonka = moduleScript ? require(path.resolve(moduleScript)) : null;
const wasmBinary = moduleScript ? fs.readFileSync(moduleScript.replace(/\.js$/, '.wasm')) : null;
async function moduleRun() {
  const start = process.hrtime.bigint();
  const page = await startRun({
    createProgonka,
    wasmBinary,
    terminal: () => {},
    files: memoryFiles(),
  });
  page.type(Buffer.from(keys));
  const code = await page.ended;
  const took = Number(process.hrtime.bigint() - start);
  if (code !== 0) throw new Error(`the module's run ended with ${code}`);
  return took;
}

let nativeComputation = Infinity;
let moduleComputation = Infinity;
let nativeWhole = Infinity;
let moduleWhole = Infinity;
for (let i = 0; i < turns; ++i) {
  nativeComputation = Math.min(nativeComputation, helperTime(nativeHelper, rounds));
  moduleComputation = Math.min(
    moduleComputation,
    helperTime('node', '--no-experimental-fetch', moduleHelper, rounds),
  );
  if (createProgonka) {
    nativeWhole = Math.min(nativeWhole, nativeRun());
    moduleWhole = Math.min(moduleWhole, await moduleRun());
  }
}
fs.rmSync(drive, { recursive: true });

const us = (ns) => (ns / 1000).toFixed(1);
console.log(
  `whole computation: native ${us(nativeComputation)} us, page's module ${us(moduleComputation)} us,` +
    ` ratio ${(moduleComputation / nativeComputation).toFixed(2)}`,
);
if (createProgonka) {
  console.log(
    `whole run, keys typed ahead: native process ${us(nativeWhole)} us,` +
      ` page's module (compile, instantiate, run) ${us(moduleWhole)} us,` +
      ` ratio ${(moduleWhole / nativeWhole).toFixed(2)}`,
  );
}
