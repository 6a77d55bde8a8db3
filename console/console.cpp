// The console's channels and waits, the same on every host.
#include "console/console.h"

#include <cstdint>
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

LineEditor lineEditor;

void consoleCleanup(StopCause cause) {
  if (cause == StopCause::programStop) {
    flushConsole();
  }
  restoreConsole();
}

}  // namespace

void registerConsoleCleanup() {
  registerCleanup(consoleCleanup);
}

void writeConsoleText(ConsoleOutput& out, std::string_view bytes) {
  for (const char c : bytes) {
    out.buffer[out.count++] = static_cast<std::uint8_t>(c);
    if (out.count == out.buffer.size()) {
      showConsoleOutput(out);
    }
  }
}

void writeConsoleLineEnd(ConsoleOutput& out) {
  writeConsoleText(out, "\r\n");
  showConsoleOutput(out);
}

void readLine(ConsoleInput& in) {
  startLine(lineEditor);
  while (!lineEditor.done) {
    Key key{KeyKind::character, 13};  // the input has ended: as Enter
    if (consoleKeyReady(in)) {
      key = takeKey(in.keys);
    }
    showLineEcho(editLine(lineEditor, key));
  }
}

std::uint8_t readKey() {
  return consoleKeyReady(consoleInput) ? takeKeyCode(consoleInput.keys) : kEndOfInputKey;
}

}  // namespace progonka
