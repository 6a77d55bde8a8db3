// The page in headless Chromium (Debian's), served on 127.0.0.1 by the
// page's own server (tools/serve_web.py) as a static host with precompressed
// files would, at a desktop and a phone viewport.
//
// At the desktop: a full run with a line edited by Ctrl keys that a browser
// would take, F1, an arrow key and F5 (each meeting two waits), the status
// telling what the program waits for, a function key kept from the browser
// also when the focus is outside the terminal; at the end the focus, Tab,
// the scrollback, Ctrl-C copying a selection and the download; "Run again"
// with Ctrl-C at the pause for Enter and with Ctrl+Pause in the listing
// (the link then offers the previous file); storage full; a browser that
// refuses the page its storage; the page opened as a file and with
// JavaScript off; the font at a large screen and at the user's font size.
// At the phone, upright and sideways: a whole run by keyboard alone without
// sideways scrolling, the status and buttons in view, and the download.
//
// Each screen read from xterm.js's buffer equals the native program's
// screen for the same keys (its terminal bytes from a pseudo-terminal, shown
// by another xterm.js in the same page), each download equals the fixture,
// and screenshots go to build/web-test/.
//
//   node tests/wasm/page_test.mjs   (after make web, the native build and
//                                    npm ci in tests/wasm)
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import zlib from 'node:zlib';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const require = createRequire(`${root}/tests/wasm/package.json`);
const puppeteer = require('puppeteer-core');

const webDir = process.env.PROGONKA_WEB ?? `${root}/build/web`;
const nativeProgram = process.env.PROGONKA_NATIVE ?? `${root}/build/release/app/progonka`;
const shots = `${root}/build/web-test`;
const fixture = fs.readFileSync(`${root}/tests/data/result.txt`);
const oldText = 'old text\r\n';
const clear = Buffer.from('\x1b[H\x1b[2J');

fs.rmSync(shots, { recursive: true, force: true });
fs.mkdirSync(shots, { recursive: true });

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
    const server = spawn('python3', [`${root}/tools/serve_web.py`, webDir, '0'], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    server.on('error', reject);
    server.stdout.on('data', (data) => {
      const found = /127\.0\.0\.1:(\d+)\//.exec(data.toString());
      if (found) resolve({ server, port: Number(found[1]) });
    });
  });
}

function get(url, headers) {
  return new Promise((resolve, reject) => {
    http
      .get(url, { headers }, (response) => {
        const parts = [];
        response.on('data', (part) => parts.push(part));
        response.on('end', () => resolve({ headers: response.headers, body: Buffer.concat(parts) }));
      })
      .on('error', reject);
  });
}

// F1, an arrow key and F5 (which the browser must not take) each meet two
// waits. At the pause for Enter, a line edited with the Ctrl keys that a browser
// would take for its own (Ctrl-A select all, Ctrl-S save, Ctrl-F find).
const full = ['ab\x01cd\x13\x06\r', '\x1bOP', '\x1b[A', '\x1b[15~', ' ', ' '];
const nativeFull = nativeCapture(full);
const nativeBreak = nativeCapture(['\x03']);
const nativeListingBreak = nativeCapture(['\r', '\x03']);
const nativeSpaces = nativeCapture(['\r', ...Array(8).fill(' ')]);
assert.equal(nativeFull.exit, 0);
assert.equal(nativeBreak.exit, 255);
assert.equal(nativeSpaces.exit, 0);

const { server, port } = await serve();
const origin = `http://127.0.0.1:${port}`;
const browser = await puppeteer.launch({
  executablePath: process.env.PROGONKA_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
});
const reference = await browser.newPage();
await reference.addScriptTag({ url: `${origin}/xterm.js` });
const phone = { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 };
const phoneSideways = { ...phone, width: 844, height: 390 };
const desktop = { width: 1280, height: 800 };

let failed = false;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A tab at `viewport`, its downloads in `downloads`, with the page's own
// helpers for a test.
async function openTab(viewport, downloads, { setUp } = {}) {
  const tab = await browser.newPage();
  await tab.setViewport(viewport);
  const session = await tab.createCDPSession();
  fs.mkdirSync(downloads, { recursive: true });
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  tab.on('pageerror', (error) => {
    failed = true;
    console.error('page error:', error);
  });
  const responses = [];
  tab.on('response', (response) => responses.push(response));
  if (setUp) await setUp(tab, session);
  await tab.goto(`${origin}/`);

  const rowsInView = () =>
    tab.evaluate(() => {
      const buffer = window.progonka.terminal.buffer.active;
      const rows = [];
      for (let row = 0; row < 25; ++row) {
        rows.push(buffer.getLine(buffer.viewportY + row).translateToString(true));
      }
      return rows;
    });
  const helpers = {
    tab,
    session,
    responses,
    waiting: () =>
      tab.waitForFunction(
        () => window.progonka?.state.page?.waiting && window.progonka.state.writes === 0,
        { timeout: 20000 },
      ),
    ended: (runs) =>
      tab.waitForFunction(
        (n) =>
          window.progonka.state.runs === n &&
          window.progonka.state.page?.exitCode !== null &&
          window.progonka.state.writes === 0 &&
          !document.getElementById('after').hidden,
        { timeout: 20000 },
        runs,
      ),
    status: () => tab.$eval('#status', (e) => e.textContent),
    focused: () => tab.evaluate(() => document.activeElement?.id || document.activeElement?.className),
    // The rows in view once the view is back at the bottom (a refit of the
    // font moves it for a frame or two, until the page puts it back); and
    // the rows in view now, for the scrollback's keys.
    screen: async () => {
      await tab
        .waitForFunction(
          () => {
            const buffer = window.progonka.terminal.buffer.active;
            return buffer.viewportY === buffer.baseY;
          },
          { timeout: 2000 },
        )
        .catch(() => {});
      return rowsInView();
    },
    view: () => rowsInView(),
    // The screen that these bytes make on a fresh xterm.js of the same size
    // (in a page of its own: a second terminal in the page moves the
    // first one's viewport).
    screenOf: (bytes) =>
      reference.evaluate(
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
      ),
    // The page fits the viewport's width, and the terminal, its status and
    // its buttons are in view.
    inView: async (what) => {
      const layout = await tab.evaluate(() => {
        const box = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
        return {
          scrollWidth: document.documentElement.scrollWidth,
          width: document.documentElement.clientWidth,
          height: window.innerHeight,
          terminal: box('terminal'),
          status: box('status'),
          after: box('after'),
        };
      });
      assert.ok(layout.scrollWidth <= layout.width, `${what}: no sideways scrolling`);
      for (const part of ['terminal', 'status', 'after']) {
        assert.ok(
          layout[part].top >= 0 && layout[part].bottom <= layout.height && layout[part].right <= layout.width,
          `${what}: the ${part} in view: ${JSON.stringify(layout)}`,
        );
      }
      return layout;
    },
    download: async (name) => {
      const file = `${downloads}/${name}`;
      for (let i = 0; i < 100 && !fs.existsSync(file); ++i) await sleep(50);
      const bytes = fs.readFileSync(file);
      fs.rmSync(file);
      return bytes;
    },
    // Whether the page's handlers kept the default of the next keydown of
    // `key`, as the browser sees it after all of them ran.
    watchDefault: (key) =>
      tab.evaluate((wanted) => {
        window.keptDefault = undefined;
        window.addEventListener('keydown', function seen(event) {
          if (event.key !== wanted) return;
          window.keptDefault = event.defaultPrevented;
          window.removeEventListener('keydown', seen);
        });
      }, key),
    keptDefault: () => tab.evaluate(() => window.keptDefault),
  };
  return helpers;
}

const ctrl = async (tab, key) => {
  await tab.keyboard.down('Control');
  await tab.keyboard.press(key);
  await tab.keyboard.up('Control');
};

try {
  // Transfer: each text file goes compressed to a client that takes it, the
  // page's module with its own type; one that takes none gets the file.
  for (const [file, type] of [
    ['progonka.wasm', 'application/wasm'],
    ['xterm.js', 'text/javascript'],
    ['', 'text/html'],
  ]) {
    const plain = fs.readFileSync(`${webDir}/${file || 'index.html'}`);
    const br = await get(`${origin}/${file}`, { 'Accept-Encoding': 'gzip, br' });
    assert.equal(br.headers['content-encoding'], 'br', file);
    assert.match(br.headers['content-type'], new RegExp(`^${type}`));
    assert.ok(br.body.length < plain.length / 2, `${file} compressed`);
    assert.deepEqual(zlib.brotliDecompressSync(br.body), plain);
    const gz = await get(`${origin}/${file}`, { 'Accept-Encoding': 'gzip' });
    assert.equal(gz.headers['content-encoding'], 'gzip');
    assert.deepEqual(zlib.gunzipSync(gz.body), plain);
    const none = await get(`${origin}/${file}`, {});
    assert.equal(none.headers['content-encoding'], undefined);
    assert.deepEqual(none.body, plain);
  }

  const d = await openTab(desktop, `${shots}/download-desktop`);
  const { tab } = d;

  // Every request of the page found (the favicon too), the big ones
  // compressed.
  await d.waiting();
  for (const response of d.responses) {
    assert.ok(response.ok(), `${response.url()}: ${response.status()}`);
  }
  const fetched = d.responses.map((r) => r.url().replace(origin, ''));
  assert.ok(fetched.includes('/favicon.svg'), fetched.join(' '));
  for (const response of d.responses.filter((r) => /\.(wasm|js)$/.test(r.url()))) {
    assert.equal(response.headers()['content-encoding'], 'br', response.url());
  }

  // What a screen reader finds: a heading, the main landmark, the status
  // announced, the screen's text; English controls, the program's Russian.
  assert.ok(
    await tab.evaluate(() =>
      [...document.fonts].some((f) => f.family.includes('DejaVu Sans Mono') && f.status === 'loaded'),
    ),
    'the font is loaded',
  );
  const parts = await tab.evaluate(() => ({
    lang: document.documentElement.lang,
    terminalLang: document.getElementById('terminal').closest('[lang]').lang,
    buttonLang: document.getElementById('again').closest('[lang]').lang,
    live: document.getElementById('status').getAttribute('aria-live'),
    heading: document.querySelector('main h1')?.textContent,
    guide: document.getElementById('guide').textContent.replace(/\s+/g, ' '),
  }));
  assert.deepEqual(
    [parts.lang, parts.terminalLang, parts.buttonLang, parts.live],
    ['en', 'ru', 'en', 'polite'],
  );
  assert.match(parts.heading, /Метод прогонки/);
  assert.match(parts.guide, /Enter after the check, then any key eight times \(a function or arrow key counts twice\); Ctrl\+C stops the run/);
  // (xterm.js brings its rows for screen readers up to date once a second.)
  const readable = (t, text) =>
    t.waitForFunction(
      (wanted) => document.querySelector('.xterm-accessibility-tree')?.textContent.includes(wanted),
      { timeout: 5000 },
      text,
    );
  await readable(tab, 'Проверка результатов по уравнениям!');
  const tree = JSON.stringify(await tab.accessibility.snapshot({ interestingOnly: false }));
  for (const text of ['Проверка результатов по уравнениям!', ' 3.58491284613159E+0009']) {
    assert.ok(tree.includes(text), `the accessibility tree holds "${text}"`);
  }
  assert.match(tree, /"role":"main"/);
  assert.match(tree, /"role":"region","name":"The program's screen"/);
  assert.match(tree, /"role":"heading"/);
  assert.match(tree, /"role":"status"/);

  // The full run. The status tells what the program waits for.
  assert.equal(await d.status(), 'Waiting for Enter (the line typed before it is discarded).');
  await d.inView('desktop at the start');
  await tab.screenshot({ path: `${shots}/desktop-1-check.png` });
  await tab.keyboard.type('ab');
  await d.waiting();
  await ctrl(tab, 'KeyA');
  await d.waiting();
  await tab.keyboard.type('cd');
  await d.waiting();
  await ctrl(tab, 'KeyS');
  await d.waiting();
  await ctrl(tab, 'KeyF');
  await d.waiting();
  // The first screen: as the native one up to its clearing after Enter.
  assert.deepEqual(await d.screen(), await d.screenOf(upToClear(nativeFull.terminal, 2)));
  await tab.keyboard.press('Enter');
  await d.waiting();
  assert.equal(await d.status(), 'Waiting for a key: key 1 of 8.');
  // F1 meets the waits of keys 1 and 2.
  await tab.keyboard.press('F1');
  await d.waiting();
  assert.equal(await d.status(), 'Waiting for a key: key 3 of 8.');
  await tab.screenshot({ path: `${shots}/desktop-2-listing-after-f1.png` });
  await tab.keyboard.press('ArrowUp');
  await d.waiting();
  assert.equal(await d.status(), 'Waiting for a key: key 5 of 8.');
  // A function key with the focus outside the terminal: the page keeps its
  // default (F5 would reload the page), and the program never gets it.
  await tab.evaluate(() => document.activeElement.blur());
  await d.watchDefault('F5');
  await tab.keyboard.press('F5');
  assert.equal(await d.keptDefault(), true, "the page's handler kept F5 from the browser");
  await sleep(100);
  assert.equal(await d.status(), 'Waiting for a key: key 5 of 8.');
  await tab.focus('#terminal textarea');
  await d.watchDefault('F5');
  await tab.keyboard.press('F5');
  assert.equal(await d.keptDefault(), true);
  await d.waiting();
  await tab.keyboard.press('Space');
  await d.waiting();
  await tab.keyboard.press('Space');
  await d.ended(1);
  assert.deepEqual(await d.screen(), await d.screenOf(nativeFull.terminal));
  assert.equal(
    await d.status(),
    'Finished (exit code 0): the 30 unknowns are listed and written to D:\\result.txt.',
  );
  await tab.screenshot({ path: `${shots}/desktop-3-listing-end.png` });

  // The end: the focus on the download, Tab to "Run again" and back; from
  // the terminal Tab leaves it. F5 is the browser's again.
  assert.equal(await d.focused(), 'download');
  assert.equal(await tab.$eval('#download', (e) => e.textContent), 'Download D:\\result.txt');
  await tab.keyboard.press('Tab');
  assert.equal(await d.focused(), 'again');
  await tab.keyboard.down('Shift');
  await tab.keyboard.press('Tab');
  await tab.keyboard.up('Shift');
  assert.equal(await d.focused(), 'download');
  await tab.focus('#terminal textarea');
  await tab.keyboard.press('Tab');
  assert.equal(
    await tab.evaluate(() => document.getElementById('terminal').contains(document.activeElement)),
    false,
    'Tab leaves the terminal after the end',
  );
  await d.watchDefault('F5');
  await tab.keyboard.press('F5');
  assert.equal(await d.keptDefault(), false, 'F5 is the browser’s once the run has ended');

  // The scrollback holds the whole run: the title, the first screen and the
  // listing's first lines, read back with the keys.
  const lines = await tab.evaluate(() => {
    const buffer = window.progonka.terminal.buffer.active;
    const all = [];
    for (let row = 0; row < buffer.length; ++row) all.push(buffer.getLine(row).translateToString(true));
    return all;
  });
  for (const wanted of ['Метод прогонки (Korvalen)', 'Проверка результатов по уравнениям!', 'Вывод:', 'x1-> 5.35883977484233E+0007']) {
    assert.ok(lines.includes(wanted), `the scrollback holds "${wanted}"`);
  }
  assert.ok(
    lines.indexOf('Метод прогонки (Korvalen)') < lines.indexOf('Инициализация..') &&
      lines.indexOf('Проверка результатов по уравнениям!') < lines.indexOf('Вывод:'),
    'in the order of the run',
  );
  await tab.focus('#terminal textarea');
  await tab.keyboard.press('Home');
  assert.equal((await d.view())[0], 'Метод прогонки (Korvalen)');
  await tab.screenshot({ path: `${shots}/desktop-4-scrolled-back.png` });
  await tab.keyboard.press('End');
  assert.deepEqual(await d.view(), await d.screenOf(nativeFull.terminal));

  // Ctrl-C with a selection copies it once the run has ended.
  const copied = tab.evaluate(
    () =>
      new Promise((resolve) => {
        document.addEventListener('copy', (event) => resolve(event.clipboardData.getData('text/plain')), {
          once: true,
        });
      }),
  );
  copied.catch(() => {});
  await tab.evaluate(() => {
    const terminal = window.progonka.terminal;
    const row = terminal.buffer.active.baseY + 1;
    terminal.select(0, row, 27);
  });
  const selected = await tab.evaluate(() => window.progonka.terminal.getSelection());
  assert.equal(selected, 'x8->-4.57592769345279E+0006');
  await ctrl(tab, 'KeyC');
  assert.equal(await Promise.race([copied, sleep(2000).then(() => 'nothing copied')]), selected);
  assert.match(await d.status(), /^Finished/);

  await tab.click('#download');
  assert.deepEqual(await d.download('result.txt'), fixture);

  // "Run again" (run `run`) with an old file in the storage and Enter
  // pressed `enters` times, each at a wait, then Ctrl with `breakKey`: the
  // end with 255, the native screen, the old file kept and offered as the
  // previous one, the focus on "Run again".
  const breakRun = async (run, enters, breakKey, native, shot) => {
    await tab.evaluate((text) => localStorage.setItem('progonka:D:result.txt', text), oldText);
    await tab.click('#again');
    await tab.waitForFunction((n) => window.progonka.state.runs === n, {}, run);
    await d.waiting();
    for (let i = 0; i < enters; ++i) {
      await tab.keyboard.press('Enter');
      await d.waiting();
    }
    await ctrl(tab, breakKey);
    await d.ended(run);
    assert.equal(
      await d.status(),
      'Stopped by Ctrl-Break (exit code 255): D:\\result.txt keeps what it held before the run.',
    );
    assert.deepEqual(await d.screen(), await d.screenOf(native.terminal));
    assert.equal(await tab.evaluate(() => localStorage.getItem('progonka:D:result.txt')), oldText);
    assert.equal(
      await tab.$eval('#download', (e) => e.textContent),
      'Download the previous D:\\result.txt (not from this run)',
    );
    assert.equal(await d.focused(), 'again');
    await tab.screenshot({ path: `${shots}/${shot}` });
  };
  // Ctrl-C at the pause for Enter; Ctrl+Pause at the first pause of the
  // listing, when the new result has been begun.
  await breakRun(2, 0, 'KeyC', nativeBreak, 'desktop-5-ctrl-c.png');
  await breakRun(3, 1, 'Pause', nativeListingBreak, 'desktop-6-ctrl-pause.png');

  // The browser's storage for the page full: the run ends with run-time
  // error 101 at the close, and the status says why.
  const filled = await tab.evaluate(() => {
    localStorage.clear();
    let chunk = 'x'.repeat(1 << 20);
    let n = 0;
    while (chunk.length >= 16) {
      try {
        localStorage.setItem(`filler${n}`, chunk);
        n += 1;
      } catch (error) {
        if (error.name !== 'QuotaExceededError') throw error;
        chunk = chunk.slice(0, chunk.length / 2);
      }
    }
    return n;
  });
  assert.ok(filled > 0);
  await tab.click('#again');
  await tab.waitForFunction(() => window.progonka.state.runs === 4);
  await d.waiting();
  await tab.keyboard.press('Enter');
  for (let i = 0; i < 8; ++i) {
    await d.waiting();
    await tab.keyboard.press('Space');
  }
  await d.ended(4);
  assert.match(
    await d.status(),
    /^Ended by run-time error 101 \(exit code 101\): disk full: this browser's storage for the page is full/,
  );
  assert.match((await d.screen()).join('\n'), /Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\./);
  assert.equal(await d.focused(), 'again');
  await tab.screenshot({ path: `${shots}/desktop-7-storage-full.png` });
  await tab.evaluate(() => localStorage.clear());
  await tab.close();

  // A browser that refuses the page its storage: the run still ends with
  // the result, kept in the page's memory and offered for download.
  const bare = await openTab(desktop, `${shots}/download-bare`, {
    setUp: (t) =>
      t.evaluateOnNewDocument(() => {
        Object.defineProperty(window, 'localStorage', {
          get() {
            throw new DOMException('storage is off', 'SecurityError');
          },
        });
      }),
  });
  await bare.waiting();
  await bare.tab.keyboard.press('Enter');
  for (let i = 0; i < 8; ++i) {
    await bare.waiting();
    await bare.tab.keyboard.press('Space');
  }
  await bare.ended(1);
  assert.match(await bare.status(), /^Finished \(exit code 0\).* \(This browser keeps no storage/);
  const kept = await bare.tab.$eval('#download', (link) =>
    fetch(link.href).then((response) => response.text()),
  );
  assert.equal(kept, fixture.toString('latin1'));
  await bare.tab.close();

  // Opened as a file: the status says how to serve it. With JavaScript
  // off: the page says so, and no "Loading…" stays.
  const noSideways = (t) =>
    t.evaluate(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth);
  for (const [name, viewport] of [
    ['desktop', desktop],
    ['phone', phone],
  ]) {
    const fileTab = await browser.newPage();
    await fileTab.setViewport(viewport);
    await fileTab.goto(`file://${webDir}/index.html`);
    assert.match(await fileTab.$eval('#status', (e) => e.textContent), /does not run from a file.*http\.server/);
    assert.ok(await noSideways(fileTab));
    await fileTab.screenshot({ path: `${shots}/${name}-file.png` });
    await fileTab.close();
    const noScript = await browser.newPage();
    await noScript.setViewport(viewport);
    await noScript.setJavaScriptEnabled(false);
    await noScript.goto(`${origin}/`);
    const shown = await noScript.evaluate(() => document.body.innerText);
    assert.match(shown, /runs the program with JavaScript, which is turned off/);
    assert.doesNotMatch(shown, /Loading/);
    assert.ok(await noSideways(noScript));
    await noScript.screenshot({ path: `${shots}/${name}-no-javascript.png` });
    await noScript.close();
  }

  // The font: larger on a large screen, smaller with a smaller font size of
  // the user's, the page fitting both.
  const fontAt = async (viewport, standard) => {
    const t = await openTab(viewport, `${shots}/download-font`, {
      setUp: (_, session) =>
        standard ? session.send('Page.setFontSizes', { fontSizes: { standard } }) : null,
    });
    await t.waiting();
    const size = await t.tab.evaluate(() => window.progonka.terminal.options.fontSize);
    const guide = await t.tab.$eval('#guide', (e) => parseFloat(getComputedStyle(e).fontSize));
    await t.inView(`${viewport.width}×${viewport.height}, font ${standard}`);
    await t.tab.screenshot({ path: `${shots}/font-${viewport.width}x${viewport.height}-${standard ?? 16}.png` });
    await t.tab.close();
    return { size, guide };
  };
  const large = await fontAt({ width: 2560, height: 1440 });
  const largeSmallFont = await fontAt({ width: 2560, height: 1440 }, 10);
  const desktopFont = await fontAt(desktop);
  const desktopLargeFont = await fontAt(desktop, 24);
  assert.ok(large.size > 2 * desktopFont.size * 0.9 && large.size > 32, JSON.stringify([large, desktopFont]));
  assert.equal(largeSmallFont.guide, 10);
  assert.ok(largeSmallFont.size <= 30 && largeSmallFont.size < large.size, JSON.stringify(largeSmallFont));
  assert.equal(desktopLargeFont.guide, 24);

  // The phone, upright: a whole run by keyboard alone, without sideways
  // scrolling; the download and "Run again" by keyboard too.
  const p = await openTab(phone, `${shots}/download-phone`);
  await p.waiting();
  await p.inView('phone at the start');
  assert.equal(await p.status(), 'Waiting for Enter (the line typed before it is discarded).');
  await p.tab.screenshot({ path: `${shots}/phone-1-check.png` });
  await p.tab.keyboard.press('Enter');
  for (let i = 1; i <= 8; ++i) {
    await p.waiting();
    assert.equal(await p.status(), `Waiting for a key: key ${i} of 8.`);
    if (i === 4) await p.tab.screenshot({ path: `${shots}/phone-2-listing.png` });
    await p.tab.keyboard.press('Space');
  }
  await p.ended(1);
  assert.deepEqual(await p.screen(), await p.screenOf(nativeSpaces.terminal));
  await p.inView('phone at the end');
  await readable(p.tab, 'x30->');
  const phoneTree = JSON.stringify(await p.tab.accessibility.snapshot({ interestingOnly: false }));
  assert.ok(phoneTree.includes('x30-> 3.30145577765221E+0005'), 'the listing in the accessibility tree');
  assert.match(phoneTree, /Finished \(exit code 0\)/);
  await p.tab.screenshot({ path: `${shots}/phone-3-end.png` });
  // Turned sideways and back: the font fits anew, the end of the run stays
  // in view.
  for (const viewport of [phoneSideways, phone]) {
    await p.tab.setViewport(viewport);
    await sleep(300);
    await p.inView(`phone turned to ${viewport.width}×${viewport.height}`);
    assert.deepEqual(await p.screen(), await p.screenOf(nativeSpaces.terminal));
  }
  // The whole run read back from the scrollback by keyboard.
  await p.tab.focus('#terminal textarea');
  await p.tab.keyboard.press('Home');
  assert.equal((await p.view())[0], 'Метод прогонки (Korvalen)');
  await p.tab.keyboard.press('End');
  assert.deepEqual(await p.view(), await p.screenOf(nativeSpaces.terminal));
  await p.tab.keyboard.press('Tab');
  assert.equal(await p.focused(), 'download');
  await p.tab.keyboard.press('Enter');
  assert.deepEqual(await p.download('result.txt'), fixture);
  await p.tab.keyboard.press('Tab');
  assert.equal(await p.focused(), 'again');
  await p.tab.keyboard.press('Enter');
  await p.tab.waitForFunction(() => window.progonka.state.runs === 2);
  await p.waiting();
  assert.equal(
    await p.tab.evaluate(() => document.getElementById('terminal').contains(document.activeElement)),
    true,
    'a new run takes the keys',
  );
  // Ctrl-C at the pause for Enter: stopped, the file of the first run
  // offered as the previous one, the focus on "Run again".
  await ctrl(p.tab, 'KeyC');
  await p.ended(2);
  assert.match(await p.status(), /^Stopped by Ctrl-Break \(exit code 255\)/);
  assert.deepEqual(await p.screen(), await p.screenOf(nativeBreak.terminal));
  assert.equal(
    await p.tab.$eval('#download', (e) => e.textContent),
    'Download the previous D:\\result.txt (not from this run)',
  );
  assert.equal(await p.focused(), 'again');
  await p.inView('phone after Ctrl-C');
  await p.tab.screenshot({ path: `${shots}/phone-4-ctrl-c.png` });
  await p.tab.close();

  // The phone sideways: the terminal, status and buttons in view at once.
  const s = await openTab(phoneSideways, `${shots}/download-sideways`);
  await s.waiting();
  await s.inView('phone sideways at the start');
  await s.tab.keyboard.press('Enter');
  for (let i = 0; i < 8; ++i) {
    await s.waiting();
    await s.tab.keyboard.press('Space');
  }
  await s.ended(1);
  await s.inView('phone sideways at the end');
  assert.equal(await s.focused(), 'download');
  await s.tab.screenshot({ path: `${shots}/sideways-end.png` });
  await s.tab.close();

  assert.equal(failed, false, 'no error in the page');
  console.log(`page test passed; screenshots in ${shots}`);
} finally {
  await browser.close();
  server.kill();
}
