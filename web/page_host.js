// What the program's module asks of the page that hosts it (the calls of
// web/host_library.js): a terminal to show bytes on, the keys typed, a
// Ctrl-Break, the result file in the page origin's storage, and the end of
// the run. The page and the tests under node both run the program with it.
// The numbers it shares with the module (the DOS and run-time errors, the
// listing's pauses, the wait results) come from the module's headers, in
// the script the build makes of them (tools/page_constants.py).
import {
  kAccessDenied,
  kDiskFull,
  kDivisionByZeroError,
  kDriveNotReady,
  kFloatOverflowError,
  kInvalidOperationError,
  kListingPauses,
  kPageBreak,
  kPageTimedOut,
  kPathNotFound,
  kStackOverflowError,
  kWriteProtected,
} from './host_constants.js';

// Bytes of a text whose characters are all below 256, and back.
export function bytesOfLatin1(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i) & 0xff;
  return bytes;
}
export function latin1OfBytes(bytes) {
  let text = '';
  for (const b of bytes) text += String.fromCharCode(b);
  return text;
}

// The result file's storage in the page origin's localStorage: each file's
// bytes as the characters of the same codes, under "progonka:D:" and its
// name.
export function localStorageFiles(storage) {
  const key = (name) => 'progonka:D:' + name;
  return {
    read(name) {
      const text = storage.getItem(key(name));
      return text === null ? null : bytesOfLatin1(text);
    },
    write(name, bytes) {
      storage.setItem(key(name), latin1OfBytes(bytes));
    },
  };
}

// Files kept in memory: for a run under node, and for a page whose browser
// refuses it storage.
export function memoryFiles(initial = {}) {
  const files = new Map(Object.entries(initial));
  return {
    read(name) {
      return files.has(name) ? files.get(name) : null;
    },
    write(name, bytes) {
      files.set(name, Uint8Array.from(bytes));
    },
  };
}

const kCtrlC = 3;

// What the program waits for, as its wait tells it: the line ended by
// Enter, or a key, after `keyCodesRead` codes (a key that comes as two
// codes satisfies two pauses, so the count can skip one).
export function waitingFor(what, keyCodesRead = 0) {
  if (what === 'line') return { what: 'enter' };
  return { what: 'key', number: keyCodesRead + 1, of: kListingPauses };
}

// The status's words for what the program waits for.
export function waitText(wait) {
  return wait.what === 'enter'
    ? 'Waiting for Enter (the line typed before it is discarded).'
    : `Waiting for a key: key ${wait.number} of ${wait.of}.`;
}

// The exit code's meaning, in words (`storageFull`: the page's storage
// refused the result file for want of room).
export function exitMeaning(code, { storageFull = false } = {}) {
  const causes = {
    [kPathNotFound]: 'path not found',
    [kAccessDenied]: 'access denied',
    [kDiskFull]: storageFull
      ? "disk full: this browser's storage for the page is full, so D:\\result.txt could not be written (free some of the site's storage and run again)"
      : 'disk full',
    [kWriteProtected]: 'disk write-protected',
    [kDriveNotReady]: 'drive not ready',
    [kDivisionByZeroError]: 'division by zero',
    [kStackOverflowError]: 'stack overflow',
    [kFloatOverflowError]: 'floating-point overflow',
    [kInvalidOperationError]: 'invalid floating-point operation',
  };
  if (code === 0) return 'Finished (exit code 0): the 30 unknowns are listed and written to D:\\result.txt.';
  if (code === 255) {
    return 'Stopped by Ctrl-Break (exit code 255): D:\\result.txt keeps what it held before the run.';
  }
  return `Ended by run-time error ${code} (exit code ${code}): ${causes[code] ?? 'a failure of the run'}.`;
}

// One run's page: `terminal(bytes)` shows bytes, `files` keeps the result
// file. `ended` settles with the exit code when the run ends.
export class PageHost {
  constructor({ terminal, files, onWait = () => {} }) {
    this.terminal = terminal;
    this.files = files;
    this.keys = [];
    this.breakPending = false;
    this.waiter = null;
    this.slots = new Map();
    this.standardOutputBytes = [];
    this.exitCode = null;
    this.storageFull = false;
    // Called with what the program waits for, each time it begins a wait
    // for a key that has not come yet.
    this.onWait = onWait;
    this.ended = new Promise((resolve, reject) => {
      this.resolveEnd = resolve;
      this.rejectEnd = reject;
    });
  }

  // True while the program waits for a key and none is queued, with no key
  // sequence begun.
  get waiting() {
    return this.waiter !== null && this.waiter.timer === null;
  }

  // Bytes typed, as the terminal sends them. Ctrl-C is a Ctrl-Break, never
  // a key.
  type(bytes) {
    if (this.exitCode !== null) return;
    for (const b of bytes) {
      if (b === kCtrlC) {
        this.pressBreak();
      } else {
        this.keys.push(b);
      }
    }
    if (this.waiter !== null && this.keys.length > 0) this.wake(this.keys.shift());
  }

  // Ctrl-Break (Ctrl-C, Ctrl+Pause): the program acts on it at its next
  // output or wait.
  pressBreak() {
    if (this.exitCode !== null) return;
    this.breakPending = true;
    this.wake(kPageBreak);
  }

  wake(value) {
    const waiter = this.waiter;
    if (waiter === null) return;
    this.waiter = null;
    if (waiter.timer !== null) clearTimeout(waiter.timer);
    try {
      waiter.wakeUp(value);
    } catch (error) {
      this.fail(error);
    }
  }

  fail(error) {
    // The end of the run leaves the module by this throw.
    if (error === 'unwind') return;
    this.exitCode = this.exitCode ?? -1;
    this.rejectEnd(error);
  }

  // The module's calls.
  show(bytes) {
    this.terminal(bytes);
  }
  standardOutput(bytes) {
    this.standardOutputBytes.push(...bytes);
    this.terminal(bytes);
  }
  // A wait for a byte of the line, or of a key after `keyCodesRead` codes.
  waitLine(timeoutMs, wakeUp) {
    this.waitByte(waitingFor('line'), timeoutMs, wakeUp);
  }
  waitKey(keyCodesRead, timeoutMs, wakeUp) {
    this.waitByte(waitingFor('key', keyCodesRead), timeoutMs, wakeUp);
  }
  waitByte(waitsFor, timeoutMs, wakeUp) {
    if (this.breakPending) {
      wakeUp(kPageBreak);
    } else if (this.keys.length > 0) {
      wakeUp(this.keys.shift());
    } else {
      const timer =
        timeoutMs >= 0 ? setTimeout(() => this.wake(kPageTimedOut), timeoutMs) : null;
      this.waiter = { wakeUp, timer };
      // (A wait for the rest of a key sequence is no new wait.)
      if (timer === null) this.onWait(waitsFor);
    }
  }
  breakPressed() {
    return this.breakPending;
  }
  discardInput() {
    this.keys.length = 0;
    this.breakPending = false;
  }
  // The text files, one name for each slot in use. The page has drive D:
  // only and no directories; a file's new text is stored whole at the
  // commit, and until then the old one stays.
  fileOpen(slot, path) {
    const found = /^D:\/([^/]+)$/.exec(path);
    if (!found) return kPathNotFound;
    this.slots.set(slot, found[1]);
    return 0;
  }
  fileWrite(slot) {
    return this.slots.has(slot) ? 0 : kAccessDenied;
  }
  fileCommit(slot, text) {
    if (!this.slots.has(slot)) return kAccessDenied;
    try {
      this.files.write(this.slots.get(slot), text);
    } catch (error) {
      if (error && error.name === 'QuotaExceededError') {
        this.storageFull = true;
        return kDiskFull;
      }
      return kAccessDenied;
    }
    return 0;
  }
  fileRelease(slot) {
    this.slots.delete(slot);
    return 0;
  }
  fileDiscard(slot) {
    this.slots.delete(slot);
  }
  exit(code) {
    this.exitCode = code;
    this.breakPending = false;
    if (this.waiter !== null && this.waiter.timer !== null) clearTimeout(this.waiter.timer);
    this.waiter = null;
    this.resolveEnd(code);
  }
}

// Runs the program once in a fresh instance of its module: `createProgonka`
// is the module's factory, `wasmBinary` its bytes. Gives the page host at
// once; its `ended` settles with the exit code. `onWait` is told what the
// program waits for at each new wait.
export async function startRun({ createProgonka, wasmBinary, terminal, files, onWait }) {
  const page = new PageHost({ terminal, files, onWait });
  const module = await createProgonka({
    wasmBinary,
    progonkaPage: page,
    print: () => {},
    printErr: () => {},
  });
  try {
    const result = module.ccall('main', 'number', ['number', 'number'], [0, 0], { async: true });
    if (result && typeof result.then === 'function') {
      result.catch((error) => page.fail(error));
    }
  } catch (error) {
    page.fail(error);
  }
  return page;
}
