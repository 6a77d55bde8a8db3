// The page: an xterm of 80 columns and 25 rows, the program's module run in
// it, the result file kept in this origin's localStorage and offered for
// download after the run, and a fresh instance for each run.
import { localStorageFiles, memoryFiles, startRun } from './page_host.js';

const status = document.getElementById('status');
const after = document.getElementById('after');
const download = document.getElementById('download');
const again = document.getElementById('again');
// A browser that keeps no storage for the page (storage turned off, or
// refused to this origin) still runs the program: D: is then kept in the
// page's memory, until the page is left.
let files;
let storageNote = '';
try {
  window.localStorage.getItem('progonka:D:result.txt');
  files = localStorageFiles(window.localStorage);
} catch (error) {
  files = memoryFiles();
  storageNote = ' (this browser keeps no storage for the page: D: lasts until it is left)';
}

const fontFamily = '"DejaVu Sans Mono", monospace';
await document.fonts.load(`16px ${fontFamily}`, 'Метод ∟');
const terminal = new Terminal({
  cols: 80,
  rows: 25,
  fontFamily,
  fontSize: 16,
  scrollback: 0,
  cursorBlink: true,
});
terminal.open(document.getElementById('terminal'));

// What the run's state is, for a person and for the page's test.
const state = { page: null, writes: 0, runs: 0 };
window.progonka = { terminal, state };

let page = null;
terminal.onData((data) => page?.type(new TextEncoder().encode(data)));
// Ctrl+Pause is Ctrl-Break too; the keys that xterm.js turns into bytes
// (F1, F5, F12, Ctrl-letter) it also keeps from the browser.
terminal.attachCustomKeyEventHandler((event) => {
  // (With Ctrl held, some systems name the key Cancel.)
  const pause = event.code === 'Pause' || event.key === 'Pause' || event.key === 'Cancel';
  if (event.type === 'keydown' && event.ctrlKey && pause) {
    event.preventDefault();
    page?.pressBreak();
    return false;
  }
  return true;
});
window.addEventListener('keydown', (event) => {
  if (/^F([1-9]|1[0-2])$/.test(event.key)) event.preventDefault();
});

async function fetchModule() {
  const response = await fetch('progonka.wasm');
  if (!response.ok) throw new Error(`progonka.wasm: ${response.status} ${response.statusText}`);
  return response.arrayBuffer();
}
let moduleBytes;
try {
  moduleBytes = await fetchModule();
} catch (error) {
  status.textContent = `The program could not be loaded: ${error.message}`;
  throw error;
}

function show(bytes) {
  state.writes += 1;
  terminal.write(bytes, () => {
    state.writes -= 1;
  });
}

function offerResult() {
  const bytes = files.read('result.txt');
  if (download.href.startsWith('blob:')) URL.revokeObjectURL(download.href);
  if (bytes === null) {
    download.hidden = true;
    return;
  }
  download.href = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
  download.hidden = false;
}

async function run() {
  after.hidden = true;
  terminal.reset();
  terminal.focus();
  status.textContent = 'Running…';
  state.runs += 1;
  page = await startRun({ createProgonka, wasmBinary: moduleBytes, terminal: show, files });
  state.page = page;
  let code;
  try {
    code = await page.ended;
    status.textContent = `Exit code ${code}${storageNote}`;
  } catch (error) {
    status.textContent = `The run failed: ${error}`;
  }
  offerResult();
  after.hidden = false;
}

again.addEventListener('click', run);
run();
