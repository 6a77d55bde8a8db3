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

#include "base/posix/catch_signal.h"
#include "base/posix/interrupted.h"
#include "base/stop.h"
#include "console/console_screen.h"
#include "console/posix/local_charset.h"
#include "console/posix/terminfo.h"

namespace progonka {

namespace {

// The console host's state. The signal handlers read the terminal's modes,
// which are set before the handlers are installed, and set the flags.
struct ConsoleHost {
  // Set by the signal handlers.
  volatile sig_atomic_t breakPending = 0;
  volatile sig_atomic_t modesIn = 0;  // the terminal is in the run's modes
  volatile sig_atomic_t resized = 0;  // the window's size may have changed
  // The screen's bytes are being written: a write that may wait as long as a
  // reader lets it (a pipe that nobody reads). Once `dropScreen` is set no
  // more of them are written.
  volatile sig_atomic_t writingScreen = 0;
  volatile sig_atomic_t dropScreen = 0;
  int inputFd = STDIN_FILENO;
  int outputFd = STDOUT_FILENO;
  bool outputIsTerminal = false;  // the terminal's controls may be written
  bool inputIsTerminal = false;   // the end of its input is a hang-up
  // The terminal's modes as found, and the raw ones of the run.
  bool haveModes = false;
  struct termios foundModes {};
  struct termios rawModes {};
  // The terminal's controls, kept for the column move of a new width.
  TerminalControls terminal = plainTerminal();
  std::uint16_t width = 80;
  LocalInput localInput;  // a multi-byte character set's keys
};

constinit ConsoleHost host;

// Ctrl-Break. In the middle of a write of the screen's bytes it cannot wait
// for the next output: the run ends at once, as a break does, with the
// cleanups and exit code 255, and what is not yet written is dropped. In a
// stop already under way only the rest of the screen's bytes are dropped,
// and the stop ends as it would have.
void noteBreak(int /*signalNumber*/) {
  host.breakPending = 1;
  if (host.writingScreen == 0) {
    return;
  }
  host.dropScreen = 1;
  if (!programStopping()) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    runCleanups(StopCause::signal);
    _exit(255);
  }
}

void noteResize(int /*signalNumber*/) {
  host.resized = 1;
}

// Continued after a stop from outside (SIGSTOP): the shell may have set its
// own modes meanwhile.
void continued(int /*signalNumber*/) {
  const int savedErrno = errno;
  if (host.modesIn != 0) {
    hostEnterModes();
  }
  host.resized = 1;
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
  const bool wereIn = host.modesIn != 0;
  hostLeaveModes();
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
    hostEnterModes();
  }
  errno = savedErrno;
}

// A window whose size has changed: its new width, and the column move for it.
void takeResize(HostInput& input) {
  if (host.resized == 0) {
    return;
  }
  host.resized = 0;
  winsize size{};
  if (host.outputIsTerminal && ioctl(host.outputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      size.ws_col != host.width) {
    host.width = size.ws_col;
    setLastColumn(host.terminal, host.width);
    input.width = host.width;
    input.toLastColumn = host.terminal.toLastColumn;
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

void chooseCharacterSet(HostTerminal& terminal) {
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
    switch (localGlyphs(codeset, terminal.glyphs, terminal.highBytes)) {
      case CharsetKind::unknown:
        terminal.glyphs = utf8Glyphs();
        break;
      case CharsetKind::singleByte:
        terminal.eightBitKeys = true;
        break;
      case CharsetKind::multiByte:
        if (!openLocalInput(host.localInput, codeset)) {
          terminal.glyphs = utf8Glyphs();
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
  catchSignal(SIGINT, handlerAction(noteBreak, 0), !host.haveModes);
  catchSignal(SIGWINCH, handlerAction(noteResize, SA_RESTART), true);
  if (host.haveModes) {
    catchSignal(SIGCONT, handlerAction(continued, SA_RESTART), true);
    catchSignal(SIGTSTP, handlerAction(catchTerminalStop, SA_RESTART), true);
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

// What one step of the wait brought, or nothing yet (an interruption).
enum class Step : std::uint8_t { nothing, input, timedOut, ended };

// The input has ended: a terminal has hung up; any other input (standard
// input without a terminal) ends the console's waits.
Step endOfInput(HostInput& input) {
  if (host.inputIsTerminal) {
    endByHangUp();
  }
  localInputTimeout(host.localInput, input);
  return Step::ended;
}

// One step of the wait: a byte, the time out (an unfinished character of the
// locale's set is then a malformed one), the end of the input, or an
// interruption.
Step waitStep(HostInput& input, const sigset_t& waitMask, int timeoutMs) {
  pollfd ready{host.inputFd, POLLIN, 0};
  if (localInputPending(host.localInput) &&
      (timeoutMs < 0 || timeoutMs > kEscapeWaitMilliseconds)) {
    timeoutMs = kEscapeWaitMilliseconds;
  }
  const timespec timeout{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1'000'000};
  const int result = ppoll(&ready, 1, timeoutMs < 0 ? nullptr : &timeout, &waitMask);
  if (result < 0) {
    return errno != EINTR && errno != EAGAIN ? endOfInput(input) : Step::nothing;
  }
  if (result == 0) {
    if (localInputPending(host.localInput)) {
      localInputTimeout(host.localInput, input);
      return Step::input;
    }
    return Step::timedOut;
  }
  if ((ready.revents & POLLIN) == 0) {
    return endOfInput(input);  // POLLHUP, POLLERR or POLLNVAL with nothing to read
  }
  std::uint8_t byte = 0;
  const ssize_t got = retryInterrupted([&byte] { return read(host.inputFd, &byte, 1); });
  if (got == 1) {
    if (localInputOpen(host.localInput)) {
      localInputByte(host.localInput, byte, input);
    } else {
      input.bytes[input.byteCount++] = byte;
    }
    return Step::input;
  }
  if (got == 0 || errno != EAGAIN) {
    return endOfInput(input);  // end of file, or EIO from a terminal gone
  }
  return Step::nothing;
}

}  // namespace

void hostStartConsole(HostTerminal& terminal) {
  const int opened = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (opened >= 0) {
    host.inputFd = opened;
    host.outputFd = opened;
  }
  // The modes' one look (isatty asks the same) tells whether the keyboard is
  // a terminal, and whether the screen is, where it is the same descriptor.
  learnModes();
  host.inputIsTerminal = host.haveModes;
  host.outputIsTerminal =
      host.outputFd == host.inputFd ? host.haveModes : isatty(host.outputFd) == 1;
  chooseCharacterSet(terminal);
  catchSignals();
  // Elsewhere the plain terminal's controls, of 80 columns.
  if (host.outputIsTerminal) {
    // Without a terminfo entry: no control sequences at all.
    loadTerminalControls(host.terminal);
    winsize size{};
    if (ioctl(host.outputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
      host.width = size.ws_col;
    }
    setLastColumn(host.terminal, host.width);
  }
  terminal.watched = host.outputIsTerminal;
  terminal.width = host.width;
  terminal.controls = host.terminal;
}

void hostEnterModes() {
  // TCSANOW: keys typed ahead stay queued.
  if (host.haveModes && tcsetattr(host.inputFd, TCSANOW, &host.rawModes) == 0) {
    host.modesIn = 1;
  }
}

void hostLeaveModes() {
  if (host.modesIn != 0) {
    host.modesIn = 0;
    tcsetattr(host.inputFd, TCSANOW, &host.foundModes);
  }
}

void hostWrite(std::span<const char> bytes) {
  if (host.writingScreen != 0) {
    return;  // a stop that came in the middle of a write: nothing more is written
  }
  host.writingScreen = 1;
  while (!bytes.empty() && host.dropScreen == 0) {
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
  host.writingScreen = 0;
}

void hostClearScreen() {
  // A terminal is cleared by its control.
}

HostWait hostWaitInput(InputFor /*what*/, std::uint16_t /*keyCodesRead*/, int timeoutMs,
                       HostInput& input) {
  for (;;) {
    // Ctrl-Break is taken only inside the wait itself: blocked until then.
    sigset_t breakOnly;
    sigset_t previous;
    sigemptyset(&breakOnly);
    sigaddset(&breakOnly, SIGINT);
    sigprocmask(SIG_BLOCK, &breakOnly, &previous);
    if (host.breakPending != 0) {
      sigprocmask(SIG_SETMASK, &previous, nullptr);
      return HostWait::breakPressed;
    }
    sigset_t waitMask = previous;
    sigdelset(&waitMask, SIGINT);
    const Step step = waitStep(input, waitMask, timeoutMs);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    takeResize(input);
    switch (step) {
      case Step::nothing:
        if (input.width != 0) {
          return HostWait::input;
        }
        break;
      case Step::input:
        return HostWait::input;
      case Step::timedOut:
        return HostWait::timedOut;
      case Step::ended:
        return HostWait::ended;
    }
  }
}

bool hostBreakPressed() {
  return host.breakPending != 0;
}

void hostDiscardInput() {
  if (host.modesIn != 0) {
    tcflush(host.inputFd, TCIFLUSH);
  }
  host.localInput.count = 0;
  host.breakPending = 0;
}

}  // namespace progonka
