// The whole computation in the page's module (under node, as the page's
// engine runs it) beside the native build's, measured in the same run:
// each build's helper tests/helpers/computation_timing gives its best time
// over many rounds, the two are taken in turn a few times, and the best of
// each and their ratio are printed.
//
//   node bench/wasm_ratio.mjs NATIVE_HELPER MODULE_HELPER.js
import { execFileSync } from 'node:child_process';

const [nativeHelper, moduleHelper] = process.argv.slice(2);
const rounds = '2000';
// execFileSync gives standard output; the helpers write their time to
// standard error, so each is run through the shell that swaps the two.
const run = (...argv) =>
  Number(
    execFileSync('sh', ['-c', '"$@" 2>&1 >/dev/null', 'sh', ...argv]).toString().trim(),
  );
let native = Infinity;
let module = Infinity;
for (let i = 0; i < 5; ++i) {
  native = Math.min(native, run(nativeHelper, rounds));
  module = Math.min(module, run('node', '--no-experimental-fetch', moduleHelper, rounds));
}
const us = (ns) => (ns / 1000).toFixed(1);
console.log(`whole computation: native ${us(native)} us, page's module ${us(module)} us`);
console.log(`ratio module/native: ${(module / native).toFixed(2)}`);
