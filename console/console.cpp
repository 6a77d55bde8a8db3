// The console's channels, echo and waits, and its Ctrl-Break stop: the same
// on every host.
#include "console/console.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>

#include "base/stop.h"
#include "console/console_host.h"
#include "console/console_screen.h"
#include "console/keys.h"
#include "console/line_editor.h"

namespace progonka {

ConsoleOutput consoleOutput;
ConsoleInput consoleInput;
static_assert(std::tuple_size_v<decltype(ConsoleOutput::buffer)> == kScreenBlockBytes,
              "the console's buffer is shown as one block");

namespace {

// What a key wait gives once the input has ended: Ctrl-Z, the end-of-file key.
constexpr std::uint8_t kEndOfInputKey = 0x1A;

struct ConsoleState {
  bool started = false;
  bool liveScreen = false;  // every line presented as it ends
  bool inputEnded = false;
  LineEditor lineEditor;
};

ConsoleState console;

// Every stop presents what has been shown (from a signal handler only what
// the host already holds: the buffer may be in the middle of a change) and
// leaves the console's modes.
void consoleCleanup(StopCause cause) {
  if (cause == StopCause::programStop && consoleOutput.count > 0) {
    showText(std::span<const std::uint8_t>(consoleOutput.buffer.data(), consoleOutput.count));
    consoleOutput.count = 0;
  }
  presentScreen();
  leaveConsoleModes();
}

// Ctrl-Break acted on: the output not yet shown and the keys not yet taken
// are dropped, "^C" and a line end shown, and the program ends.
[[noreturn]] void stopOnBreak() {
  consoleOutput.count = 0;
  discardInput();
  clearKeys(consoleInput.keys);
  constexpr std::string_view kShown = "^C\r\n";
  showText(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(kShown.data()),
                                         kShown.size()));
  haltProgram(255);
}

void checkBreak() {
  if (breakPressed()) {
    stopOnBreak();
  }
}

void presentIfLive() {
  if (console.liveScreen) {
    presentScreen();
  }
}

// The buffer shown and emptied; on a screen that a user watches, presented.
void showBuffer(ConsoleOutput& out) {
  checkBreak();
  if (out.count > 0) {
    showText(std::span<const std::uint8_t>(out.buffer.data(), out.count));
    out.count = 0;
  }
  presentIfLive();
}

// Waits for a key; false once the input has ended. What has been shown is
// on the screen before the wait.
bool keyReady(ConsoleInput& in) {
  checkBreak();
  while (!keyQueued(in.keys) && !console.inputEnded) {
    presentScreen();
    switch (waitForKeys(in.keys)) {
      case InputWait::keys:
        break;
      case InputWait::ended:
        console.inputEnded = true;
        break;
      case InputWait::breakPressed:
        stopOnBreak();
    }
  }
  checkBreak();
  return keyQueued(in.keys);
}

// The line editor's echo: the erasures where the characters stand, then the
// characters.
void showEcho(const LineEcho& echo) {
  if (echo.erased > 0) {
    showBuffer(consoleOutput);
    eraseText(echo.erased);
  }
  if (echo.count > 0) {
    writeConsoleText(
        consoleOutput,
        std::string_view(reinterpret_cast<const char*>(echo.bytes.data()), echo.count));
    showBuffer(consoleOutput);
  } else {
    presentIfLive();
  }
}

}  // namespace

void startConsole() {
  if (console.started) {
    return;
  }
  console.started = true;
  registerCleanup(consoleCleanup);
  console.liveScreen = startConsoleHost();
  enterConsoleModes();
}

void clearScreen() {
  showBuffer(consoleOutput);
  blankScreen();
  presentIfLive();
}

void writeConsoleText(ConsoleOutput& out, std::string_view bytes) {
  for (const char c : bytes) {
    out.buffer[out.count++] = static_cast<std::uint8_t>(c);
    if (out.count == out.buffer.size()) {
      showBuffer(out);
    }
  }
}

void writeConsoleLineEnd(ConsoleOutput& out) {
  writeConsoleText(out, "\r\n");
  showBuffer(out);
}

void readLine(ConsoleInput& in) {
  startLine(console.lineEditor);
  while (!console.lineEditor.done) {
    Key key{KeyKind::character, 13};  // the input has ended: as Enter
    if (keyReady(in)) {
      key = takeKey(in.keys);
    }
    showEcho(editLine(console.lineEditor, key));
  }
}

std::uint8_t readKey() {
  return keyReady(consoleInput) ? takeKeyCode(consoleInput.keys) : kEndOfInputKey;
}

}  // namespace progonka
