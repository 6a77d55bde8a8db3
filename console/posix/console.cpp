#include "console/console.h"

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
#include <tuple>

#include "base/stop.h"
#include "base/write_all.h"
#include "console/console_screen.h"
#include "console/keys.h"
#include "console/line_editor.h"

namespace progonka {

ConsoleOutput consoleOutput;
ConsoleInput consoleInput;
static_assert(std::tuple_size_v<decltype(ConsoleOutput::buffer)> == kScreenBlockBytes,
              "the console's buffer is shown as one block");

namespace {

// How long the rest of an escape sequence may take before a lone Esc is Esc.
constexpr long kEscapeWaitNanoseconds = 40'000'000;
// What a key wait gives once the input has ended: Ctrl-Z, the end-of-file key.
constexpr std::uint8_t kEndOfInputKey = 0x1A;

int inputFd = STDIN_FILENO;
int outputFd = STDOUT_FILENO;
bool started = false;
bool controlSequences = false;  // the output is a terminal
bool inputEnded = false;

// The terminal's modes as found, and whether they have been changed.
struct termios foundModes {};
int modesFd = -1;
volatile sig_atomic_t modesChanged = 0;

volatile sig_atomic_t breakPending = 0;

GlyphTable glyphs = utf8Glyphs();
ScreenCursor cursor;
KeyDecoder decoder;
LineEditor lineEditor;

void noteBreak(int /*signalNumber*/) {
  breakPending = 1;
}

void writeScreen(const std::uint8_t* text, std::size_t length) {
  std::array<char, kScreenBlockCapacity> bytes{};
  while (length > 0) {
    const std::size_t block = length < kScreenBlockBytes ? length : kScreenBlockBytes;
    const std::size_t count =
        screenBytes(glyphs, cursor, std::span<const std::uint8_t>(text, block), bytes);
    writeAll(outputFd, bytes.data(), count);
    text += block;
    length -= block;
  }
}

void discardPendingKeys() {
  if (modesChanged != 0) {
    tcflush(modesFd, TCIFLUSH);
  }
  consoleInput.count = 0;
  resetKeyDecoder(decoder);
}

// Ctrl-Break acted on: the output not yet shown and the keys not yet taken
// are dropped, "^C" and a line end shown, and the program ends.
[[noreturn]] void stopOnBreak() {
  breakPending = 0;
  consoleOutput.count = 0;
  discardPendingKeys();
  constexpr std::string_view kShown = "^C\r\n";
  writeAll(outputFd, kShown.data(), kShown.size());
  cursor.column = 0;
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
    GlyphTable local;
    if (eightBitGlyphs(codeset, local, decoder.highBytes)) {
      glyphs = local;
      decoder.eightBit = true;
    }
  }
  freelocale(locale);
}

void enterRawMode() {
  struct termios modes {};
  if (tcgetattr(inputFd, &modes) != 0) {
    return;  // not a terminal
  }
  foundModes = modes;
  modesFd = inputFd;
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  modes.c_lflag |= ISIG;  // Ctrl-C still signals
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  // TCSANOW: keys typed ahead stay queued.
  if (tcsetattr(inputFd, TCSANOW, &modes) == 0) {
    modesChanged = 1;
  }
}

void catchBreak() {
  struct sigaction previous {};
  if (sigaction(SIGINT, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
    return;  // ignored by whoever started the program: stays so
  }
  struct sigaction action {};
  action.sa_handler = noteBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait is interrupted
  sigaction(SIGINT, &action, nullptr);
}

void pushCode(ConsoleInput& in, std::uint8_t code) {
  if (in.count < in.pending.size()) {
    in.pending[in.count++] = code;
  }
}

void pushKeys(ConsoleInput& in, const KeyStep& step) {
  for (std::uint8_t i = 0; i < step.count; ++i) {
    const Key key = step.keys[i];
    if (key.kind == KeyKind::character) {
      pushCode(in, key.code);
    } else if (key.kind == KeyKind::extended) {
      pushCode(in, 0);
      pushCode(in, key.code);
    }
  }
}

// Waits until a key is queued or the input has ended. A Ctrl-Break during
// the wait interrupts it and is acted on.
void waitForKey(ConsoleInput& in) {
  while (in.count == 0 && !inputEnded) {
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
    pollfd ready{inputFd, POLLIN, 0};
    const timespec escapeWait{0, kEscapeWaitNanoseconds};
    const int result =
        ppoll(&ready, 1, keySequencePending(decoder) ? &escapeWait : nullptr, &waitMask);
    const int pollError = errno;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (result < 0) {
      if (pollError == EINTR || pollError == EAGAIN) {
        continue;
      }
      pushKeys(in, decodeKeyTimeout(decoder));
      inputEnded = true;
      break;
    }
    if (result == 0) {
      pushKeys(in, decodeKeyTimeout(decoder));
      continue;
    }
    std::uint8_t byte = 0;
    const ssize_t got = read(inputFd, &byte, 1);
    if (got == 1) {
      pushKeys(in, decodeKeyByte(decoder, byte));
    } else if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    } else {
      // End of input (or a terminal gone): every wait from now on is met.
      pushKeys(in, decodeKeyTimeout(decoder));
      inputEnded = true;
    }
  }
}

// The next key code, or -1 once the input has ended.
int takeKey(ConsoleInput& in) {
  checkBreak();
  waitForKey(in);
  checkBreak();
  if (in.count == 0) {
    return -1;
  }
  const std::uint8_t code = in.pending[0];
  --in.count;
  std::memmove(in.pending.data(), in.pending.data() + 1, in.count);
  return code;
}

// Every stop shows what is pending (not from a signal handler, which may have
// come in the middle of a write) and restores the terminal.
void consoleCleanup(StopCause cause) {
  if (cause == StopCause::programStop) {
    flushConsole();
  }
  restoreConsole();
}

}  // namespace

void startConsole() {
  if (started) {
    return;
  }
  started = true;
  registerCleanup(consoleCleanup);
  const int terminal = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (terminal >= 0) {
    inputFd = terminal;
    outputFd = terminal;
    controlSequences = true;
  } else {
    controlSequences = isatty(STDOUT_FILENO) == 1;
  }
  chooseCharacterSet();
  catchBreak();
  enterRawMode();
  winsize size{};
  if (ioctl(outputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    cursor.width = size.ws_col;
  }
}

void clearScreen() {
  showOutput(consoleOutput);
  if (controlSequences) {
    constexpr std::string_view kClear = "\x1b[H\x1b[2J";
    writeAll(outputFd, kClear.data(), kClear.size());
  }
  cursor.column = 0;
}

void writeConsoleText(ConsoleOutput& out, std::string_view bytes) {
  for (const char c : bytes) {
    out.buffer[out.count++] = static_cast<std::uint8_t>(c);
    if (out.count == out.buffer.size()) {
      showOutput(out);
    }
  }
}

void writeConsoleLineEnd(ConsoleOutput& out) {
  writeConsoleText(out, "\r\n");
  showOutput(out);
}

void readLine(ConsoleInput& in) {
  startLine(lineEditor);
  while (!lineEditor.done) {
    const int code = takeKey(in);
    Key key{KeyKind::character, 13};  // the input has ended: as Enter
    if (code == 0) {
      const int scanCode = takeKey(in);
      key = Key{KeyKind::extended, static_cast<std::uint8_t>(scanCode < 0 ? 0 : scanCode)};
    } else if (code > 0) {
      key = Key{KeyKind::character, static_cast<std::uint8_t>(code)};
    }
    const LineEcho echo = editLine(lineEditor, key);
    if (echo.count > 0) {
      writeConsoleText(
          consoleOutput,
          std::string_view(reinterpret_cast<const char*>(echo.bytes.data()), echo.count));
      showOutput(consoleOutput);
    }
  }
}

std::uint8_t readKey() {
  const int code = takeKey(consoleInput);
  return code < 0 ? kEndOfInputKey : static_cast<std::uint8_t>(code);
}

void flushConsole() {
  writeScreen(consoleOutput.buffer.data(), consoleOutput.count);
  consoleOutput.count = 0;
}

void restoreConsole() {
  if (modesChanged != 0) {
    modesChanged = 0;
    tcsetattr(modesFd, TCSANOW, &foundModes);
  }
}

}  // namespace progonka
