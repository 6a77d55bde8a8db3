// The page in headless Chromium (Debian's), served on 127.0.0.1 as any
// static host would: a full run with F1, an arrow key and F5 (each meeting
// two waits), then "Run again" with Ctrl-C at the pause for Enter, and again
// with Ctrl+Pause at a pause of the listing. Each screen
// read from xterm.js's buffer equals the native program's screen for the
// same keys (its terminal bytes from a pseudo-terminal, shown by another
// xterm.js in the same page), the downloaded file equals the fixture, and a
// screenshot of each screen goes to build/web-test/.
//
//   node tests/wasm/page_test.mjs   (after make web and the native build)
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const require = createRequire(`${root}/web/package.json`);
const puppeteer = require('puppeteer-core');

const webDir = process.env.PROGONKA_WEB ?? `${root}/build/web`;
const nativeProgram = process.env.PROGONKA_NATIVE ?? `${root}/build/release/app/progonka`;
const shots = `${root}/build/web-test`;
const fixture = fs.readFileSync(`${root}/tests/data/result.txt`);
const oldText = 'old text\r\n';
const clear = Buffer.from('\x1b[H\x1b[2J');

fs.rmSync(shots, { recursive: true, force: true });
fs.mkdirSync(`${shots}/download`, { recursive: true });

// The native program's terminal bytes for these keys, each chunk typed at
// a wait.
function nativeCapture(chunks) {
  const drive = fs.mkdtempSync(path.join(os.tmpdir(), 'progonka-native-'));
  fs.writeFileSync(`${drive}/result.txt`, oldText);
  const result = JSON.parse(
    execFileSync('python3', [
      `${root}/tests/wasm/native_pty.py`,
      nativeProgram,
      drive,
      ...chunks.map((chunk) => Buffer.from(chunk).toString('hex')),
    ]).toString(),
  );
  fs.rmSync(drive, { recursive: true });
  return { exit: result.exit, terminal: Buffer.from(result.terminal, 'hex') };
}

// The bytes up to the last screen clearing that comes before the end.
function upToClear(bytes, which) {
  let at = -1;
  for (let i = 0; i < which; ++i) at = bytes.indexOf(clear, at + 1);
  return bytes.subarray(0, at);
}

function serve() {
  return new Promise((resolve, reject) => {
    const server = spawn(
      'python3',
      ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', webDir, '0'],
      { stdio: ['ignore', 'pipe', 'ignore'] },
    );
    server.on('error', reject);
    server.stdout.on('data', (data) => {
      const found = /port (\d+)/.exec(data.toString());
      if (found) resolve({ server, port: Number(found[1]) });
    });
  });
}

// F1, an arrow key and F5 (which the browser must not take) each meet two
// waits. At the pause for Enter, a line edited with the Ctrl keys that a browser
// would take for its own (Ctrl-A select all, Ctrl-S save, Ctrl-F find).
const full = ['ab\x01cd\x13\x06\r', '\x1bOP', '\x1b[A', '\x1b[15~', ' ', ' '];
const nativeFull = nativeCapture(full);
const nativeBreak = nativeCapture(['\x03']);
const nativeListingBreak = nativeCapture(['\r', '\x03']);
assert.equal(nativeFull.exit, 0);
assert.equal(nativeBreak.exit, 255);

const { server, port } = await serve();
const browser = await puppeteer.launch({
  executablePath: process.env.PROGONKA_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
});
let failed = false;
try {
  const tab = await browser.newPage();
  await tab.setViewport({ width: 900, height: 640 });
  const session = await tab.createCDPSession();
  await session.send('Browser.setDownloadBehavior', {
    behavior: 'allow',
    downloadPath: `${shots}/download`,
  });
  tab.on('pageerror', (error) => {
    failed = true;
    console.error('page error:', error);
  });
  await tab.goto(`http://127.0.0.1:${port}/`);

  const waiting = () =>
    tab.waitForFunction(
      () => window.progonka?.state.page?.waiting && window.progonka.state.writes === 0,
      { timeout: 20000 },
    );
  const ended = (runs) =>
    tab.waitForFunction(
      (n) =>
        window.progonka.state.runs === n &&
        window.progonka.state.page?.exitCode !== null &&
        window.progonka.state.writes === 0 &&
        !document.getElementById('after').hidden,
      { timeout: 20000 },
      runs,
    );
  const screen = () =>
    tab.evaluate(() => {
      const buffer = window.progonka.terminal.buffer.active;
      const rows = [];
      for (let row = 0; row < 25; ++row) {
        rows.push(buffer.getLine(buffer.viewportY + row).translateToString(true));
      }
      return rows;
    });
  // The screen that these bytes make on a fresh xterm.js of the same size.
  const screenOf = (bytes) =>
    tab.evaluate(
      (hex) =>
        new Promise((resolve) => {
          const host = document.createElement('div');
          document.body.appendChild(host);
          const other = new Terminal({ cols: 80, rows: 25, scrollback: 0 });
          other.open(host);
          const data = new Uint8Array(hex.match(/../g).map((h) => parseInt(h, 16)));
          other.write(data, () => {
            const buffer = other.buffer.active;
            const rows = [];
            for (let row = 0; row < 25; ++row) {
              rows.push(buffer.getLine(buffer.viewportY + row).translateToString(true));
            }
            other.dispose();
            host.remove();
            resolve(rows);
          });
        }),
      bytes.toString('hex'),
    );

  // The full run, in the page's own font.
  await waiting();
  assert.ok(
    await tab.evaluate(() =>
      [...document.fonts].some((f) => f.family.includes('DejaVu Sans Mono') && f.status === 'loaded'),
    ),
    'the font is loaded',
  );
  await tab.screenshot({ path: `${shots}/1-check.png` });
  const ctrl = async (key) => {
    await tab.keyboard.down('Control');
    await tab.keyboard.press(key);
    await tab.keyboard.up('Control');
    await waiting();
  };
  await tab.keyboard.type('ab');
  await waiting();
  await ctrl('KeyA');
  await tab.keyboard.type('cd');
  await waiting();
  await ctrl('KeyS');
  await ctrl('KeyF');
  // The first screen: as the native one up to its clearing after Enter.
  assert.deepEqual(await screen(), await screenOf(upToClear(nativeFull.terminal, 2)));
  await tab.screenshot({ path: `${shots}/1-check-line-edited.png` });
  await tab.keyboard.press('Enter');
  await waiting();
  await tab.keyboard.press('F1');
  await waiting();
  await tab.screenshot({ path: `${shots}/2-listing-after-f1.png` });
  await tab.keyboard.press('ArrowUp');
  await waiting();
  await tab.keyboard.press('F5'); // no reload: the same run goes on
  await waiting();
  await tab.keyboard.press('Space');
  await waiting();
  await tab.keyboard.press('Space');
  await ended(1);
  assert.deepEqual(await screen(), await screenOf(nativeFull.terminal));
  assert.equal(await tab.$eval('#status', (e) => e.textContent), 'Exit code 0');
  await tab.screenshot({ path: `${shots}/3-listing-end.png` });
  await tab.click('#download');
  const downloaded = `${shots}/download/result.txt`;
  for (let i = 0; i < 100 && !fs.existsSync(downloaded); ++i) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.deepEqual(fs.readFileSync(downloaded), fixture);

  // "Run again" (run `run`) with an old file in the storage and Enter
  // pressed `enters` times, each at a wait, then Ctrl with `breakKey`: the
  // end with 255, the native screen, the old file kept.
  const breakRun = async (run, enters, breakKey, native, shot) => {
    await tab.evaluate((text) => localStorage.setItem('progonka:D:result.txt', text), oldText);
    await tab.click('#again');
    await tab.waitForFunction((n) => window.progonka.state.runs === n, {}, run);
    await waiting();
    for (let i = 0; i < enters; ++i) {
      await tab.keyboard.press('Enter');
      await waiting();
    }
    await tab.keyboard.down('Control');
    await tab.keyboard.press(breakKey);
    await tab.keyboard.up('Control');
    await ended(run);
    assert.equal(await tab.$eval('#status', (e) => e.textContent), 'Exit code 255');
    assert.deepEqual(await screen(), await screenOf(native.terminal));
    assert.equal(await tab.evaluate(() => localStorage.getItem('progonka:D:result.txt')), oldText);
    await tab.screenshot({ path: `${shots}/${shot}` });
  };
  // Ctrl-C at the pause for Enter; Ctrl+Pause at the first pause of the
  // listing, when the new result has been begun.
  await breakRun(2, 0, 'KeyC', nativeBreak, '4-ctrl-c.png');
  await breakRun(3, 1, 'Pause', nativeListingBreak, '5-ctrl-pause.png');

  // A browser that refuses the page its storage: the run still ends with
  // the result, kept in the page's memory and offered for download.
  const bare = await browser.newPage();
  await bare.evaluateOnNewDocument(() => {
    Object.defineProperty(window, 'localStorage', {
      get() {
        throw new DOMException('storage is off', 'SecurityError');
      },
    });
  });
  bare.on('pageerror', (error) => {
    failed = true;
    console.error('page error:', error);
  });
  await bare.goto(`http://127.0.0.1:${port}/`);
  await bare.waitForFunction(() => window.progonka?.state.page?.waiting, { timeout: 20000 });
  await bare.keyboard.press('Enter');
  for (let i = 0; i < 8; ++i) {
    await bare.waitForFunction(() => window.progonka.state.page.waiting, { timeout: 20000 });
    await bare.keyboard.press('Space');
  }
  await bare.waitForFunction(() => !document.getElementById('after').hidden, { timeout: 20000 });
  assert.match(await bare.$eval('#status', (e) => e.textContent), /^Exit code 0 \(this browser keeps no storage/);
  const kept = await bare.$eval('#download', (link) =>
    fetch(link.href).then((response) => response.text()),
  );
  assert.equal(kept, fixture.toString('latin1'));
  assert.equal(failed, false, 'no error in the page');
  console.log(`page test passed; screenshots in ${shots}`);
} finally {
  await browser.close();
  server.kill();
}
