// The page's program under node against the native program in a
// pseudo-terminal: for each script of keys, the same exit code, the same
// terminal bytes and the same result file; and the 30 solution values' bits
// as the fixture has them.
//
//   node --test tests/wasm/key_scripts.mjs   (paths in PROGONKA_WASM_* below)
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import { promisify } from 'node:util';

import { memoryFiles, startRun } from '../../web/page_host.js';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const moduleScript = process.env.PROGONKA_WASM_MODULE ?? `${root}/build/wasm/app/progonka.js`;
const nativeProgram = process.env.PROGONKA_NATIVE ?? `${root}/build/release/app/progonka`;
const releasedModule = process.env.PROGONKA_WEB_MODULE ?? `${root}/build/web/progonka.wasm`;
const faultHelper =
  process.env.PROGONKA_WASM_FAULT ?? `${root}/build/wasm/helpers/sweep_fault.js`;
const bitsHelper =
  process.env.PROGONKA_WASM_BITS ?? `${root}/build/wasm/helpers/solution_bits.js`;
const data = `${root}/tests/data`;

const require = createRequire(import.meta.url);
const createProgonka = require(moduleScript);
const wasmBinary = fs.readFileSync(moduleScript.replace(/\.js$/, '.wasm'));
const fixture = fs.readFileSync(`${data}/result.txt`);
const oldText = Buffer.from('old text\r\n');

// Each chunk is typed once the program waits for a key. `waits` is what
// the page host tells at each new wait: E for Enter, a number for that key
// of the listing's eight.
const ctrlC = '\x03';
const spaces = (n) => Array(n).fill(' ');
const scripts = [
  {
    name: 'Enter, then a key at each of the eight pauses',
    chunks: ['\r', ...spaces(8)],
    exit: 0,
    waits: 'E 1 2 3 4 5 6 7 8',
  },
  {
    name: 'F1 and an arrow key, each meeting two waits',
    chunks: ['\r', '\x1bOP', '\x1b[A', ...spaces(4)],
    exit: 0,
    waits: 'E 1 3 5 6 7 8',
  },
  { name: 'every key typed ahead at the first wait', chunks: ['\r' + ' '.repeat(8)], exit: 0, waits: 'E' },
  {
    name: 'line editing with Cyrillic letters, erasures and Esc in the line',
    chunks: ['абв\x7f\x13x\x1byz\x04\x06\r', ...spaces(8)],
    exit: 0,
    waits: 'E 1 2 3 4 5 6 7 8',
  },
  {
    name: 'a lone Esc at a key wait',
    chunks: ['\r', '\x1b', ...spaces(7)],
    exit: 0,
    waits: 'E 1 2 3 4 5 6 7 8',
  },
  {
    name: 'Alt and a letter at a key wait',
    chunks: ['\r', '\x1bq', ...spaces(6)],
    exit: 0,
    waits: 'E 1 3 4 5 6 7 8',
  },
  { name: 'Ctrl-C at the pause for Enter', chunks: [ctrlC], exit: 255, waits: 'E' },
  { name: 'Ctrl-C at a pause of the listing', chunks: ['\r', ' ', ' ', ctrlC], exit: 255, waits: 'E 1 2 3' },
  { name: 'Ctrl-C in the middle of the line', chunks: ['ab', ctrlC], exit: 255, waits: 'E E' },
];

const hex = (text) => Buffer.from(text, 'utf8').toString('hex');

async function nativeRun(chunks) {
  const drive = fs.mkdtempSync(path.join(os.tmpdir(), 'progonka-native-'));
  fs.writeFileSync(`${drive}/result.txt`, oldText);
  const { stdout } = await promisify(execFile)('python3', [
    `${root}/tests/wasm/native_pty.py`,
    nativeProgram,
    drive,
    ...chunks.map(hex),
  ]);
  const result = JSON.parse(stdout);
  const file = fs.readFileSync(`${drive}/result.txt`);
  fs.rmSync(drive, { recursive: true });
  return { exit: result.exit, terminal: Buffer.from(result.terminal, 'hex'), file };
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A run of the page's module; `files` and `page` as a test wants them.
async function pageRun(chunks, files = memoryFiles({ 'result.txt': oldText })) {
  const terminal = [];
  const waits = [];
  const page = await startRun({
    createProgonka,
    wasmBinary,
    terminal: (bytes) => terminal.push(Buffer.from(bytes)),
    files,
    onWait: (wait) => waits.push(wait.what === 'enter' ? 'E' : `${wait.number}`),
  });
  for (const chunk of chunks) {
    while (!page.waiting && page.exitCode === null) await pause(2);
    if (page.exitCode !== null) break;
    page.type(Buffer.from(chunk, 'utf8'));
  }
  const exit = await Promise.race([page.ended, pause(20000).then(() => 'still waiting')]);
  return { exit, terminal: Buffer.concat(terminal), file: files.read('result.txt'), page, waits };
}

for (const script of scripts) {
  test(script.name, async () => {
    const [native, page] = await Promise.all([nativeRun(script.chunks), pageRun(script.chunks)]);
    assert.equal(native.exit, script.exit, 'the native run');
    assert.equal(page.exit, script.exit);
    assert.equal(page.terminal.toString('hex'), native.terminal.toString('hex'));
    assert.equal(page.waits.join(' '), script.waits, 'what the page host told at each wait');
    const want = script.exit === 0 ? fixture : oldText;
    assert.deepEqual(Buffer.from(native.file), want, 'the native file');
    assert.deepEqual(Buffer.from(page.file), want);
  });
}

test('the 30 solution values, bit for bit', () => {
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'progonka-bits-')), 'bits.txt');
  execFileSync('node', ['--no-experimental-fetch', bitsHelper, out]);
  assert.equal(fs.readFileSync(out, 'latin1'), fs.readFileSync(`${data}/solution_bits.txt`, 'latin1'));
  fs.rmSync(path.dirname(out), { recursive: true });
});

// The place of a report, resolved by llvm-symbolizer in `module`.
function sourceOfPlace(module, report, code) {
  const found = new RegExp(`Runtime error ${code} at ([0-9A-F]{4}):([0-9A-F]{4})\\.\\r\\n$`).exec(
    report,
  );
  assert.ok(found, report);
  const offset = parseInt(found[1] + found[2], 16);
  return execFileSync('llvm-symbolizer', ['--obj', module, `0x${offset.toString(16)}`]).toString();
}

// A floating-point fault in the sweep: its code, and a place in the sweep's
// own code (not in the arithmetic or the stop).
for (const [fault, code, where] of [
  ['zero-pivot-first', '200', /sweepRow1[\s\S]*solver\/sweep\.cpp/],
  ['zero-pivot-later', '200', /sweepRows2To19[\s\S]*solver\/sweep\.cpp/],
  ['overflow', '205', /sweepRow1[\s\S]*solver\/sweep\.cpp/],
  ['invalid', '207', /sweepRow1[\s\S]*solver\/sweep\.cpp/],
]) {
  test(`a fault in the sweep (${fault}): error ${code} at a place in the sweep`, () => {
    const run = spawnSync('node', ['--no-experimental-fetch', faultHelper, fault]);
    assert.equal(run.status, Number(code));
    const output = run.stdout.toString('latin1');
    assert.ok(!output.includes('Target D O N E !'));
    assert.match(sourceOfPlace(faultHelper.replace(/\.js$/, '.wasm'), output, code), where);
  });
}

test('storage that refuses the result: disk full at the close, the place in the report', async () => {
  const refusing = {
    read: () => null,
    write: () => {
      throw Object.assign(new Error('full'), { name: 'QuotaExceededError' });
    },
  };
  const run = await pageRun(['\r', ...spaces(8)], refusing);
  assert.equal(run.exit, 101);
  const report = Buffer.from(run.page.standardOutputBytes).toString('latin1');
  assert.match(report, /^Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n$/);
  assert.ok(run.terminal.toString('latin1').endsWith(report));
  // The place is in the code that closes the result file.
  const where = sourceOfPlace(moduleScript.replace(/\.js$/, '.wasm'), report, '101');
  assert.match(where, /checkAndReport[\s\S]*solver\/report\.cpp/, where);
});

// Where the code section's contents begin and end in a module's bytes.
function codeSection(module) {
  let at = 8; // magic and version
  const leb = () => {
    let value = 0;
    for (let shift = 0; ; shift += 7) {
      const b = module[at++];
      value += (b & 0x7f) * 2 ** shift;
      if ((b & 0x80) === 0) return value;
    }
  };
  while (at < module.length) {
    const id = module[at++];
    const size = leb();
    if (id === 10) return { start: at, end: at + size };
    at += size;
  }
  throw new Error('no code section');
}

// A place counts from the start of the code section, which the stripping
// may move in the file (it writes the sections' sizes anew), but whose
// contents it leaves as they are.
test("the page's module has the code of the module kept for the symbolizer", () => {
  const kept = fs.readFileSync(moduleScript.replace(/\.js$/, '.wasm'));
  const released = fs.readFileSync(releasedModule);
  const keptCode = codeSection(kept);
  const releasedCode = codeSection(released);
  assert.ok(released.length < kept.length, 'the released module has no debugging information');
  assert.ok(
    released
      .subarray(releasedCode.start, releasedCode.end)
      .equals(kept.subarray(keptCode.start, keptCode.end)),
  );
});
