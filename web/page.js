// The page: an xterm of 80 columns and 25 rows, the program's module run in
// it, the result file kept in this origin's localStorage and offered for
// download after the run, and a fresh instance for each run. The status
// line says what the program waits for and, at the end, what its exit code
// means.
import { exitMeaning, localStorageFiles, memoryFiles, startRun, waitText } from './page_host.js';

const status = document.getElementById('status');
const after = document.getElementById('after');
const download = document.getElementById('download');
const again = document.getElementById('again');
const terminalHost = document.getElementById('terminal');

function say(text, failure = false) {
  status.textContent = text;
  status.className = failure ? 'failure' : '';
}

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
  storageNote = ' (This browser keeps no storage for the page: D: lasts until the page is left.)';
}

const fontFamily = '"DejaVu Sans Mono", monospace';
await document.fonts.load(`16px ${fontFamily}`, 'Метод ∟');
// The screen reader mode keeps the rows' text in the accessibility tree;
// the scrollback keeps what the program cleared or scrolled away.
const terminal = new Terminal({
  cols: 80,
  rows: 25,
  fontFamily,
  fontSize: 16,
  scrollback: 1000,
  cursorBlink: true,
  screenReaderMode: true,
});
terminal.open(terminalHost);

// The terminal's font: as large as the width allows for 80 columns and the
// height for 25 rows with the status and the buttons under them, at most
// three times the user's font size. The heading and the guide above stay in
// view too where the font can still be three quarters of the user's size;
// on a low screen (a phone held sideways) they are scrolled away at a run.
let headerScrolls = false;
let fittedRoom = '';
function fit() {
  const root = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
  const body = getComputedStyle(document.body);
  const padding = parseFloat(getComputedStyle(terminalHost).paddingLeft) * 2;
  const width =
    document.documentElement.clientWidth -
    parseFloat(body.marginLeft) -
    parseFloat(body.marginRight) -
    padding;
  // The status and the buttons under the terminal take the room their
  // style keeps for them, whatever their text: a new status leaves the
  // terminal as it is.
  const below = (element) => {
    const style = getComputedStyle(element);
    return parseFloat(style.minHeight) + parseFloat(style.marginTop) + parseFloat(style.marginBottom);
  };
  const height =
    window.innerHeight -
    below(status) -
    below(after) -
    parseFloat(body.marginBottom) -
    padding -
    parseFloat(body.marginTop);
  const above = terminalHost.getBoundingClientRect().top + window.scrollY - parseFloat(body.marginTop);
  // (Nothing to do when the room is the same.)
  const roomNow = [root, width, height, above].join(' ');
  if (roomNow === fittedRoom) return;
  fittedRoom = roomNow;
  const screen = terminalHost.querySelector('.xterm-screen');
  const fits = (size, room) => {
    terminal.options.fontSize = size;
    return screen.offsetWidth <= width && screen.offsetHeight <= room;
  };
  // The cells' sizes grow with the font but are rounded to device pixels:
  // the largest size in steps of a quarter pixel that fits, found from the
  // sizes at the font of now, then checked (each new size costs a layout).
  const now = terminal.options.fontSize;
  const perWidth = screen.offsetWidth / now;
  const perHeight = screen.offsetHeight / now;
  const largest = (room) => {
    const quarters = (size) => Math.floor(size * 4) / 4;
    let size = Math.max(4, quarters(Math.min(3 * root, width / perWidth, room / perHeight)));
    while (size > 4 && !fits(size, room)) size -= 0.25;
    return size;
  };
  // The rows in view stay in view (a new size scrolls xterm.js's viewport).
  const buffer = terminal.buffer.active;
  const atBottom = buffer.viewportY === buffer.baseY;
  const top = buffer.viewportY;
  const before = terminal.options.fontSize;
  const all = largest(height - above);
  headerScrolls = all < 0.75 * root;
  terminal.options.fontSize = headerScrolls ? largest(height) : all;
  const keep = () => (atBottom ? terminal.scrollToBottom() : terminal.scrollToLine(top));
  keep();
  if (terminal.options.fontSize !== before) {
    requestAnimationFrame(() => requestAnimationFrame(keep));
    setTimeout(keep, 100);
  }
  showTerminal();
}
// At a run the terminal, its status and buttons are put in view.
function showTerminal() {
  if (headerScrolls) terminalHost.scrollIntoView({ block: 'start' });
}
fit();
new ResizeObserver(fit).observe(document.documentElement);
window.addEventListener('resize', fit);

// What the run's state is, for a person and for the page's test.
const state = { page: null, writes: 0, runs: 0, running: false };
window.progonka = { terminal, state, fit };

let page = null;
terminal.onData((data) => {
  if (state.running) page?.type(new TextEncoder().encode(data));
});

// With no run going on, the keys are the page's: Tab and Shift-Tab move on,
// Ctrl-C copies the selection, and the arrows, Page Up and Page Down, Home
// and End scroll the terminal. During a run every key goes to the program;
// Ctrl+Pause is Ctrl-Break too. The keys that xterm.js turns into bytes (F1,
// F5, F12, Ctrl-letter) it also keeps from the browser.
const scrollKeys = {
  ArrowUp: () => terminal.scrollLines(-1),
  ArrowDown: () => terminal.scrollLines(1),
  PageUp: () => terminal.scrollPages(-1),
  PageDown: () => terminal.scrollPages(1),
  Home: () => terminal.scrollToTop(),
  End: () => terminal.scrollToBottom(),
};
terminal.attachCustomKeyEventHandler((event) => {
  if (!state.running) {
    const scroll = scrollKeys[event.key];
    if (scroll && event.type === 'keydown' && !event.ctrlKey && !event.altKey) {
      event.preventDefault();
      scroll();
    }
    return false;
  }
  // (With Ctrl held, some systems name the key Cancel.)
  const pause = event.code === 'Pause' || event.key === 'Pause' || event.key === 'Cancel';
  if (event.type === 'keydown' && event.ctrlKey && pause) {
    event.preventDefault();
    page?.pressBreak();
    return false;
  }
  return true;
});
// A function key during a run is the program's, wherever the focus is
// (F5 would reload the page and lose the run).
window.addEventListener('keydown', (event) => {
  if (state.running && /^F([1-9]|1[0-2])$/.test(event.key)) event.preventDefault();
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
  say(`The program could not be loaded (${error.message}): reload the page to try again.`, true);
  throw error;
}

// The terminal's bytes, in order. A screen clearing first scrolls the rows
// in use into the scrollback, as a terminal window does, so that the whole
// run can be read back: the page waits until xterm.js has taken all that
// came before it, to know how many rows are in use.
const clearing = '\x1b[H\x1b[2J';
let held = null;
function write(bytes) {
  state.writes += 1;
  terminal.write(bytes, () => {
    state.writes -= 1;
  });
}
function show(bytes) {
  if (held !== null) {
    held.push(bytes);
    return;
  }
  if (bytes.length !== clearing.length || String.fromCharCode(...bytes) !== clearing) {
    write(bytes);
    return;
  }
  held = [];
  state.writes += 1;
  const heldRun = state.runs;
  terminal.write('', () => {
    state.writes -= 1;
    // (A run begun meanwhile has a new terminal.)
    if (state.runs !== heldRun) return;
    const buffer = terminal.buffer.active;
    const cursorLine = buffer.getLine(buffer.baseY + buffer.cursorY);
    const used = buffer.cursorY + (cursorLine?.translateToString(true) ? 1 : 0);
    if (used > 0) terminal.write(`\x1b[${terminal.rows};1H${'\n'.repeat(used)}`);
    write(bytes);
    const rest = held;
    held = null;
    for (const chunk of rest) show(chunk);
  });
}

function offerResult(code) {
  const bytes = files.read('result.txt');
  if (download.href.startsWith('blob:')) URL.revokeObjectURL(download.href);
  if (bytes === null) {
    download.hidden = true;
    return;
  }
  download.href = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
  // A run that did not end well left the file of an earlier one.
  download.textContent =
    code === 0 ? 'Download D:\\result.txt' : 'Download the previous D:\\result.txt (not from this run)';
  download.hidden = false;
}

async function run() {
  held = null;
  after.hidden = true;
  terminal.reset();
  terminal.focus({ preventScroll: true });
  showTerminal();
  say('Starting the program…');
  state.runs += 1;
  state.running = true;
  page = await startRun({
    createProgonka,
    wasmBinary: moduleBytes,
    terminal: show,
    files,
    onWait: (wait) => say(waitText(wait)),
  });
  state.page = page;
  let code = -1;
  try {
    code = await page.ended;
    say(exitMeaning(code, { storageFull: page.storageFull }) + storageNote, code !== 0);
  } catch (error) {
    say(`The run failed: ${error}`, true);
  }
  state.running = false;
  offerResult(code);
  after.hidden = false;
  (download.hidden || code !== 0 ? again : download).focus();
}

again.addEventListener('click', run);
run();
