#include "console/console.h"
#include "console/console_host.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/stop.h"
#include "base/write_all.h"
#include "console/console_screen.h"
#include "console/keys.h"
#include "console/line_editor.h"
#include "console/posix/local_charset.h"
#include "console/posix/terminfo.h"

namespace progonka {

namespace {

// How long the rest of an escape sequence may take before a lone Esc is Esc.
constexpr long kEscapeWaitNanoseconds = 40'000'000;

// The console's state. The signal handlers read only the terminal's modes,
// which are set before the handlers are installed.
struct Console {
  bool started = false;
  int inputFd = STDIN_FILENO;
  int outputFd = STDOUT_FILENO;
  bool outputIsTerminal = false;  // the terminal's controls may be written
  bool inputIsTerminal = false;   // the end of its input is a hang-up
  bool inputEnded = false;
  // The terminal's modes as found, and the raw ones of the run.
  struct termios foundModes {};
  struct termios rawModes {};
  int modesFd = -1;
  TerminalControls terminal = plainTerminal();
  GlyphTable glyphs = utf8Glyphs();
  ScreenCursor cursor;
  KeyDecoder decoder;
  LocalInput localInput;  // a multi-byte character set's keys
  // The terminal's bytes of one block of text.
  std::array<char, kScreenBlockCapacity> screen{};
};

Console state;

// Set by the signal handlers.
volatile sig_atomic_t breakPending = 0;
volatile sig_atomic_t rawModeOn = 0;  // the terminal is in the run's raw mode
volatile sig_atomic_t resized = 0;    // the window's size may have changed

void noteBreak(int /*signalNumber*/) {
  breakPending = 1;
}

void noteResize(int /*signalNumber*/) {
  resized = 1;
}

// Continued after a stop: the shell has set its own modes meanwhile.
void enterRawModeAgain(int /*signalNumber*/) {
  const int savedErrno = errno;
  if (rawModeOn != 0) {
    tcsetattr(state.modesFd, TCSANOW, &state.rawModes);
  }
  resized = 1;
  errno = savedErrno;
}

void catchTerminalStop(int signalNumber);

void installStopHandler() {
  struct sigaction action {};
  action.sa_handler = catchTerminalStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
}

// Stopped from outside (SIGTSTP): the terminal's modes as found, then the
// stop itself; SIGCONT's handler enters the raw mode again.
void catchTerminalStop(int signalNumber) {
  const int savedErrno = errno;
  if (rawModeOn != 0) {
    tcsetattr(state.modesFd, TCSANOW, &state.foundModes);
  }
  signal(signalNumber, SIG_DFL);
  sigset_t stopOnly;
  sigemptyset(&stopOnly);
  sigaddset(&stopOnly, signalNumber);
  sigprocmask(SIG_UNBLOCK, &stopOnly, nullptr);
  raise(signalNumber);
  // Continued.
  installStopHandler();
  errno = savedErrno;
}

void takeResize() {
  if (resized == 0) {
    return;
  }
  resized = 0;
  winsize size{};
  if (state.outputIsTerminal && ioctl(state.outputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      size.ws_col != state.cursor.width) {
    state.cursor.width = size.ws_col;
    if (state.cursor.column >= state.cursor.width) {
      state.cursor.column = static_cast<std::uint16_t>(state.cursor.width - 1);
    }
    setLastColumn(state.terminal, state.cursor.width);
  }
}

void writeTerminal(const char* bytes, std::size_t length) {
  writeAll(state.outputFd, bytes, length);
}

void writeScreen(const std::uint8_t* text, std::size_t length) {
  takeResize();
  while (length > 0) {
    const std::size_t block = length < kScreenBlockBytes ? length : kScreenBlockBytes;
    const std::size_t count = screenBytes(state.glyphs, state.terminal, state.cursor,
                                          std::span<const std::uint8_t>(text, block), state.screen);
    writeTerminal(state.screen.data(), count);
    text += block;
    length -= block;
  }
}

void discardPendingKeys() {
  if (rawModeOn != 0) {
    tcflush(state.modesFd, TCIFLUSH);
  }
  clearKeys(consoleInput.keys);
  resetKeyDecoder(state.decoder);
  state.localInput.count = 0;
}

// Ctrl-Break acted on: the output not yet shown and the keys not yet taken
// are dropped, "^C" and a line end shown, and the program ends.
[[noreturn]] void stopOnBreak() {
  breakPending = 0;
  consoleOutput.count = 0;
  discardPendingKeys();
  constexpr std::string_view kShown = "^C\r\n";
  writeTerminal(kShown.data(), kShown.size());
  state.cursor.column = 0;
  haltProgram(255);
}

void checkBreak() {
  if (breakPending != 0) {
    stopOnBreak();
  }
}

void showOutput(ConsoleOutput& out) {
  checkBreak();
  writeScreen(out.buffer.data(), out.count);
  out.count = 0;
}

// The terminal has hung up: the run ends as by SIGHUP, also when SIGHUP
// itself is ignored (nohup) or was never sent.
[[noreturn]] void endByHangUp() {
  rawModeOn = 0;  // nothing to restore on a terminal that is gone
  runCleanups(StopCause::signal);
  signal(SIGHUP, SIG_DFL);
  sigset_t hangUpOnly;
  sigemptyset(&hangUpOnly);
  sigaddset(&hangUpOnly, SIGHUP);
  sigprocmask(SIG_UNBLOCK, &hangUpOnly, nullptr);
  raise(SIGHUP);
  _exit(128 + SIGHUP);
}

// The name of the locale for character types, as POSIX chooses it.
std::string_view characterLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') {
      return value;
    }
  }
  return {};
}

void chooseCharacterSet() {
  if (utf8LocaleName(characterLocaleName())) {
    return;
  }
  // Another character set: the locale itself names it (this and iconv use
  // the heap, once, before the run's work).
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) {
    return;  // an unknown locale is the C locale: UTF-8
  }
  const char* codeset = nl_langinfo_l(CODESET, locale);
  const bool utf8 = codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0 ||
                    std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
                    std::strcmp(codeset, "ASCII") == 0;
  if (!utf8) {
    switch (localGlyphs(codeset, state.glyphs, state.decoder.highBytes)) {
      case CharsetKind::unknown:
        fillUtf8Glyphs(state.glyphs);
        break;
      case CharsetKind::singleByte:
        state.decoder.eightBit = true;
        break;
      case CharsetKind::multiByte:
        if (!openLocalInput(state.localInput, codeset)) {
          fillUtf8Glyphs(state.glyphs);
        }
        break;
    }
  }
  freelocale(locale);
}

void setRawMode() {
  struct termios modes {};
  if (tcgetattr(state.inputFd, &modes) != 0) {
    return;  // not a terminal
  }
  state.foundModes = modes;
  state.modesFd = state.inputFd;
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  modes.c_lflag |= ISIG;  // Ctrl-C still signals
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  state.rawModes = modes;
  // TCSANOW: keys typed ahead stay queued.
  if (tcsetattr(state.inputFd, TCSANOW, &modes) == 0) {
    rawModeOn = 1;
  }
}

// `handler` for `signalNumber`, unless whoever started the program ignores it.
void catchUnlessIgnored(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction previous {};
  if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signalNumber, &action, nullptr);
}

void catchSignals() {
  catchUnlessIgnored(SIGINT, noteBreak, 0);  // no SA_RESTART: a wait is interrupted
  catchUnlessIgnored(SIGWINCH, noteResize, SA_RESTART);
  if (rawModeOn != 0) {
    catchUnlessIgnored(SIGCONT, enterRawModeAgain, SA_RESTART);
    catchUnlessIgnored(SIGTSTP, catchTerminalStop, SA_RESTART);
  }
}

bool keySequenceInProgress() {
  return keySequencePending(state.decoder) || localInputPending(state.localInput);
}

void decodeByte(KeyQueue& queue, std::uint8_t byte) {
  if (localInputOpen(state.localInput)) {
    localInputByte(state.localInput, state.decoder, byte, queue);
  } else {
    queueKeys(queue, decodeKeyByte(state.decoder, byte));
  }
}

void decodeTimeout(KeyQueue& queue) {
  if (localInputOpen(state.localInput)) {
    localInputTimeout(state.localInput, state.decoder, queue);
  } else {
    queueKeys(queue, decodeKeyTimeout(state.decoder));
  }
}

// The input has ended: a terminal has hung up; any other input (the
// fallback without a terminal) meets every wait from now on.
void endOfInput(KeyQueue& queue) {
  if (state.inputIsTerminal) {
    endByHangUp();
  }
  decodeTimeout(queue);
  state.inputEnded = true;
}

// Waits until a key is queued or the input has ended. A Ctrl-Break during
// the wait interrupts it and is acted on.
void waitForKey(ConsoleInput& in) {
  while (!keyQueued(in.keys) && !state.inputEnded) {
    sigset_t breakOnly;
    sigset_t previous;
    sigemptyset(&breakOnly);
    sigaddset(&breakOnly, SIGINT);
    sigprocmask(SIG_BLOCK, &breakOnly, &previous);
    if (breakPending != 0) {
      sigprocmask(SIG_SETMASK, &previous, nullptr);
      stopOnBreak();
    }
    sigset_t waitMask = previous;
    sigdelset(&waitMask, SIGINT);
    pollfd ready{state.inputFd, POLLIN, 0};
    const timespec escapeWait{0, kEscapeWaitNanoseconds};
    const int result = ppoll(&ready, 1, keySequenceInProgress() ? &escapeWait : nullptr, &waitMask);
    const int pollError = errno;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (result < 0) {
      if (pollError != EINTR && pollError != EAGAIN) {
        endOfInput(in.keys);
      }
      continue;
    }
    if (result == 0) {
      decodeTimeout(in.keys);
      continue;
    }
    if ((ready.revents & POLLIN) == 0) {
      endOfInput(in.keys);  // POLLHUP, POLLERR or POLLNVAL with nothing to read
      continue;
    }
    std::uint8_t byte = 0;
    const ssize_t got = read(state.inputFd, &byte, 1);
    if (got == 1) {
      decodeByte(in.keys, byte);
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      endOfInput(in.keys);  // end of file, or EIO from a terminal gone
    }
  }
}

// Waits for a key; false once the input has ended.
bool keyReady(ConsoleInput& in) {
  checkBreak();
  waitForKey(in);
  checkBreak();
  return keyQueued(in.keys);
}

// The line editor's echo: erasures where the characters stand, on whichever
// row, then the characters shown.
void showEcho(const LineEcho& echo) {
  if (echo.erased > 0) {
    showOutput(consoleOutput);
    takeResize();
    std::array<char, kEraseCapacity> bytes{};
    for (std::uint8_t i = 0; i < echo.erased; ++i) {
      writeTerminal(bytes.data(), eraseBytes(state.terminal, state.cursor, bytes));
    }
  }
  if (echo.count > 0) {
    writeConsoleText(
        consoleOutput,
        std::string_view(reinterpret_cast<const char*>(echo.bytes.data()), echo.count));
    showOutput(consoleOutput);
  }
}

}  // namespace

void startConsole() {
  if (state.started) {
    return;
  }
  state.started = true;
  registerConsoleCleanup();
  const int terminal = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (terminal >= 0) {
    state.inputFd = terminal;
    state.outputFd = terminal;
  }
  state.outputIsTerminal = isatty(state.outputFd) == 1;
  state.inputIsTerminal = isatty(state.inputFd) == 1;
  chooseCharacterSet();
  if (state.outputIsTerminal) {
    // Without a terminfo entry: no control sequences at all.
    loadTerminalControls(state.outputFd, state.terminal);
  }
  setRawMode();
  catchSignals();
  winsize size{};
  if (state.outputIsTerminal && ioctl(state.outputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    state.cursor.width = size.ws_col;
  }
  setLastColumn(state.terminal, state.cursor.width);
}

void clearScreen() {
  showOutput(consoleOutput);
  if (state.outputIsTerminal) {
    // A terminal that cannot clear gets a line end.
    const ControlString& clear = state.terminal.clear;
    if (clear.length > 0) {
      writeTerminal(clear.bytes.data(), clear.length);
    } else {
      writeTerminal("\r\n", 2);
    }
  }
  state.cursor.column = 0;
}

void showConsoleOutput(ConsoleOutput& out) {
  showOutput(out);
}

bool consoleKeyReady(ConsoleInput& in) {
  return keyReady(in);
}

void showLineEcho(const LineEcho& echo) {
  showEcho(echo);
}

void flushConsole() {
  writeScreen(consoleOutput.buffer.data(), consoleOutput.count);
  consoleOutput.count = 0;
}

void restoreConsole() {
  if (rawModeOn != 0) {
    rawModeOn = 0;
    tcsetattr(state.modesFd, TCSANOW, &state.foundModes);
  }
}

}  // namespace progonka
