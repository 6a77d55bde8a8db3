// The console's host on POSIX: the controlling terminal (/dev/tty) with its
// modes, its terminfo controls and the locale's character set, or standard
// input and output where there is none.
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

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/posix/interrupted.h"
#include "base/stop.h"
#include "console/console_screen.h"
#include "console/keys.h"
#include "console/posix/local_charset.h"
#include "console/posix/terminfo.h"

namespace progonka {

namespace {

// How long the rest of an escape sequence may take before a lone Esc is Esc.
constexpr long kEscapeWaitNanoseconds = 40'000'000;

// The console host's state. The signal handlers read the terminal's modes,
// which are set before the handlers are installed, and the held bytes up to
// their count.
struct ConsoleHost {
  int inputFd = STDIN_FILENO;
  int outputFd = STDOUT_FILENO;
  bool outputIsTerminal = false;  // the terminal's controls may be written
  bool inputIsTerminal = false;   // the end of its input is a hang-up
  bool inputEnded = false;
  // The terminal's modes as found, and the raw ones of the run.
  bool haveModes = false;
  struct termios foundModes {};
  struct termios rawModes {};
  TerminalControls terminal = plainTerminal();
  GlyphTable glyphs = utf8Glyphs();
  ScreenCursor cursor;
  KeyDecoder decoder;
  LocalInput localInput;  // a multi-byte character set's keys
  HeldBytes held;
};

ConsoleHost host;

// Set by the signal handlers.
volatile sig_atomic_t breakPending = 0;
volatile sig_atomic_t modesIn = 0;  // the terminal is in the run's modes
volatile sig_atomic_t resized = 0;  // the window's size may have changed

// The screen's bytes are being written: a write that may wait as long as a
// reader lets it (a pipe that nobody reads). Once `dropScreen` is set no more
// of them are written.
volatile sig_atomic_t writingScreen = 0;
volatile sig_atomic_t dropScreen = 0;

// Ctrl-Break. In the middle of a write of the screen's bytes it cannot wait
// for the next output: the run ends at once, as a break does, with the
// cleanups and exit code 255, and what is not yet written is dropped. In a
// stop already under way only the rest of the screen's bytes are dropped,
// and the stop ends as it would have.
void noteBreak(int /*signalNumber*/) {
  breakPending = 1;
  if (writingScreen == 0) {
    return;
  }
  dropScreen = 1;
  if (!programStopping()) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    runCleanups(StopCause::signal);
    _exit(255);
  }
}

void noteResize(int /*signalNumber*/) {
  resized = 1;
}

// Continued after a stop from outside (SIGSTOP): the shell may have set its
// own modes meanwhile.
void continued(int /*signalNumber*/) {
  const int savedErrno = errno;
  if (modesIn != 0) {
    enterConsoleModes();
  }
  resized = 1;
  errno = savedErrno;
}

void catchTerminalStop(int signalNumber);

struct sigaction handlerAction(void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  return action;
}

// Stopped from outside (SIGTSTP): the terminal's modes as found, then the
// stop itself, and once continued the run's modes again.
void catchTerminalStop(int signalNumber) {
  const int savedErrno = errno;
  const bool wereIn = modesIn != 0;
  leaveConsoleModes();
  signal(signalNumber, SIG_DFL);
  sigset_t stopOnly;
  sigemptyset(&stopOnly);
  sigaddset(&stopOnly, signalNumber);
  sigprocmask(SIG_UNBLOCK, &stopOnly, nullptr);
  raise(signalNumber);
  // Continued.
  const struct sigaction again = handlerAction(catchTerminalStop, SA_RESTART);
  sigaction(signalNumber, &again, nullptr);
  if (wereIn) {
    enterConsoleModes();
  }
  errno = savedErrno;
}

// `handler` for `signalNumber`, by one call; unless `always`, an inherited
// ignore is put back (a second call, only then).
void catchSignal(int signalNumber, void (*handler)(int), int flags, bool always) {
  const struct sigaction action = handlerAction(handler, flags);
  struct sigaction previous {};
  if (sigaction(signalNumber, &action, &previous) == 0 && !always &&
      previous.sa_handler == SIG_IGN) {
    sigaction(signalNumber, &previous, nullptr);
  }
}

void takeResize() {
  if (resized == 0) {
    return;
  }
  resized = 0;
  winsize size{};
  if (host.outputIsTerminal && ioctl(host.outputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      size.ws_col != host.cursor.width) {
    host.cursor.width = size.ws_col;
    if (host.cursor.column >= host.cursor.width) {
      host.cursor.column = static_cast<std::uint16_t>(host.cursor.width - 1);
    }
    setLastColumn(host.terminal, host.cursor.width);
  }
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
    switch (localGlyphs(codeset, host.glyphs, host.decoder.highBytes)) {
      case CharsetKind::unknown:
        fillUtf8Glyphs(host.glyphs);
        break;
      case CharsetKind::singleByte:
        host.decoder.eightBit = true;
        break;
      case CharsetKind::multiByte:
        if (!openLocalInput(host.localInput, codeset)) {
          fillUtf8Glyphs(host.glyphs);
        }
        break;
    }
  }
  freelocale(locale);
}

// The terminal's modes as found, and from them those of the run.
void learnModes() {
  struct termios modes {};
  if (tcgetattr(host.inputFd, &modes) != 0) {
    return;  // not a terminal
  }
  host.foundModes = modes;
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  modes.c_lflag |= ISIG;  // Ctrl-C still signals
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  host.rawModes = modes;
  host.haveModes = true;
}

// Ctrl-C at the program's own terminal is the user's Ctrl-Break, however
// the program was started; elsewhere an inherited ignore stands. A wait is
// interrupted by it (no SA_RESTART).
void catchSignals() {
  catchSignal(SIGINT, noteBreak, 0, host.haveModes);
  catchSignal(SIGWINCH, noteResize, SA_RESTART, false);
  if (host.haveModes) {
    catchSignal(SIGCONT, continued, SA_RESTART, false);
    catchSignal(SIGTSTP, catchTerminalStop, SA_RESTART, false);
  }
}

// The terminal has hung up: the run ends as by SIGHUP, also when SIGHUP
// itself is ignored (nohup) or was never sent.
[[noreturn]] void endByHangUp() {
  runCleanups(StopCause::signal);
  signal(SIGHUP, SIG_DFL);
  sigset_t hangUpOnly;
  sigemptyset(&hangUpOnly);
  sigaddset(&hangUpOnly, SIGHUP);
  sigprocmask(SIG_UNBLOCK, &hangUpOnly, nullptr);
  raise(SIGHUP);
  _exit(128 + SIGHUP);
}

bool keySequenceInProgress() {
  return keySequencePending(host.decoder) || localInputPending(host.localInput);
}

void decodeByte(KeyQueue& queue, std::uint8_t byte) {
  if (localInputOpen(host.localInput)) {
    localInputByte(host.localInput, host.decoder, byte, queue);
  } else {
    queueKeys(queue, decodeKeyByte(host.decoder, byte));
  }
}

void decodeTimeout(KeyQueue& queue) {
  if (localInputOpen(host.localInput)) {
    localInputTimeout(host.localInput, host.decoder, queue);
  } else {
    queueKeys(queue, decodeKeyTimeout(host.decoder));
  }
}

// The input has ended: a terminal has hung up; any other input (standard
// input without a terminal) meets every wait from now on.
void endOfInput(KeyQueue& queue) {
  if (host.inputIsTerminal) {
    endByHangUp();
  }
  decodeTimeout(queue);
  host.inputEnded = true;
}

// One step of the wait: a byte decoded, a sequence resolved after the
// escape wait, the end of the input, or an interruption.
void waitStep(KeyQueue& keys, const sigset_t& waitMask) {
  pollfd ready{host.inputFd, POLLIN, 0};
  const timespec escapeWait{0, kEscapeWaitNanoseconds};
  const int result = ppoll(&ready, 1, keySequenceInProgress() ? &escapeWait : nullptr, &waitMask);
  if (result < 0) {
    if (errno != EINTR && errno != EAGAIN) {
      endOfInput(keys);
    }
    return;
  }
  if (result == 0) {
    decodeTimeout(keys);
    return;
  }
  if ((ready.revents & POLLIN) == 0) {
    endOfInput(keys);  // POLLHUP, POLLERR or POLLNVAL with nothing to read
    return;
  }
  std::uint8_t byte = 0;
  const ssize_t got = retryInterrupted([&byte] { return read(host.inputFd, &byte, 1); });
  if (got == 1) {
    decodeByte(keys, byte);
  } else if (got == 0 || errno != EAGAIN) {
    endOfInput(keys);  // end of file, or EIO from a terminal gone
  }
}

}  // namespace

bool startConsoleHost() {
  const int terminal = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (terminal >= 0) {
    host.inputFd = terminal;
    host.outputFd = terminal;
  }
  host.outputIsTerminal = isatty(host.outputFd) == 1;
  host.inputIsTerminal = isatty(host.inputFd) == 1;
  chooseCharacterSet();
  if (host.outputIsTerminal) {
    // Without a terminfo entry: no control sequences at all.
    loadTerminalControls(host.terminal);
  }
  learnModes();
  catchSignals();
  winsize size{};
  if (host.outputIsTerminal && ioctl(host.outputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    host.cursor.width = size.ws_col;
  }
  setLastColumn(host.terminal, host.cursor.width);
  return host.outputIsTerminal;
}

void enterConsoleModes() {
  // TCSANOW: keys typed ahead stay queued.
  if (host.haveModes && tcsetattr(host.inputFd, TCSANOW, &host.rawModes) == 0) {
    modesIn = 1;
  }
}

void leaveConsoleModes() {
  if (modesIn != 0) {
    modesIn = 0;
    tcsetattr(host.inputFd, TCSANOW, &host.foundModes);
  }
}

void showText(std::span<const std::uint8_t> text) {
  takeResize();
  holdText(host.held, host.glyphs, host.terminal, host.cursor, text, presentScreen);
}

void eraseText(std::uint8_t count) {
  takeResize();
  holdErasures(host.held, host.terminal, host.cursor, count, presentScreen);
}

void blankScreen() {
  if (host.outputIsTerminal) {
    // A terminal that cannot clear gets a line end.
    const ControlString& clear = host.terminal.clear;
    holdBytes(host.held,
              clear.length > 0 ? std::string_view(clear.bytes.data(), clear.length) : "\r\n",
              presentScreen);
  }
  host.cursor.column = 0;
}

void presentScreen() {
  std::span<const char> bytes = takeHeld(host.held);
  if (writingScreen != 0) {
    return;  // a stop that came in the middle of a write: nothing more is written
  }
  writingScreen = 1;
  while (!bytes.empty() && dropScreen == 0) {
    const ssize_t written = write(host.outputFd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EAGAIN) {
      pollfd ready{host.outputFd, POLLOUT, 0};
      poll(&ready, 1, -1);
    } else if (written == 0 || errno != EINTR) {
      break;  // what cannot be written is dropped
    }
  }
  writingScreen = 0;
}

InputWait waitForKeys(KeyQueue& keys) {
  while (!keyQueued(keys) && !host.inputEnded) {
    // Ctrl-Break is taken only inside the wait itself: blocked until then.
    sigset_t breakOnly;
    sigset_t previous;
    sigemptyset(&breakOnly);
    sigaddset(&breakOnly, SIGINT);
    sigprocmask(SIG_BLOCK, &breakOnly, &previous);
    if (breakPending != 0) {
      sigprocmask(SIG_SETMASK, &previous, nullptr);
      return InputWait::breakPressed;
    }
    sigset_t waitMask = previous;
    sigdelset(&waitMask, SIGINT);
    waitStep(keys, waitMask);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
  }
  if (keyQueued(keys)) {
    return InputWait::keys;
  }
  return InputWait::ended;
}

bool breakPressed() {
  return breakPending != 0;
}

void discardInput() {
  if (modesIn != 0) {
    tcflush(host.inputFd, TCIFLUSH);
  }
  resetKeyDecoder(host.decoder);
  host.localInput.count = 0;
  breakPending = 0;
}

}  // namespace progonka
