// The console's host part in a web page: the page's terminal is an xterm of
// 80 columns and 25 rows, its keys come as the bytes such a terminal sends,
// and a Ctrl-Break (Ctrl-C, Ctrl+Pause) is noted by the page.
#include "console/console.h"
#include "console/console_host.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/stop.h"
#include "base/wasm/page_host.h"
#include "console/console_screen.h"
#include "console/keys.h"
#include "console/line_editor.h"

namespace progonka {

namespace {

// How long the rest of an escape sequence may take before a lone Esc is Esc.
constexpr int kEscapeWaitMs = 40;
constexpr int kTimedOut = -1;

struct Console {
  bool started = false;
  TerminalControls terminal = plainTerminal();
  GlyphTable glyphs = utf8Glyphs();
  ScreenCursor cursor;
  KeyDecoder decoder;
  // The terminal's bytes of one block of text.
  std::array<char, kScreenBlockCapacity> screen{};
};

Console state;

// The controls of an xterm, as its terminal description gives them.
TerminalControls xtermControls() {
  TerminalControls terminal = plainTerminal();
  setControl(terminal.clear, "\x1b[H\x1b[2J");
  setControl(terminal.up, "\x1b[A");
  setControl(terminal.clearToEnd, "\x1b[K");
  // It waits at the last column for the next character before it wraps.
  terminal.wrapsItself = false;
  return terminal;
}

void writeTerminal(const char* bytes, std::size_t length) {
  progonka_page_show(bytes, length);
}

void writeScreen(const std::uint8_t* text, std::size_t length) {
  while (length > 0) {
    const std::size_t block = length < kScreenBlockBytes ? length : kScreenBlockBytes;
    const std::size_t count = screenBytes(state.glyphs, state.terminal, state.cursor,
                                          std::span<const std::uint8_t>(text, block), state.screen);
    writeTerminal(state.screen.data(), count);
    text += block;
    length -= block;
  }
}

// Ctrl-Break acted on: the output not yet shown and the keys not yet taken
// are dropped, "^C" and a line end shown, and the program ends.
[[noreturn]] void stopOnBreak() {
  consoleOutput.count = 0;
  progonka_page_discard_input();
  clearKeys(consoleInput.keys);
  resetKeyDecoder(state.decoder);
  constexpr std::string_view kShown = "^C\r\n";
  writeTerminal(kShown.data(), kShown.size());
  state.cursor.column = 0;
  haltProgram(255);
}

void checkBreak() {
  if (progonka_page_take_break() != 0) {
    stopOnBreak();
  }
}

void showOutput(ConsoleOutput& out) {
  checkBreak();
  writeScreen(out.buffer.data(), out.count);
  out.count = 0;
}

// Waits until a key is queued; a Ctrl-Break ends the wait and is acted on.
// The page's input never ends.
bool keyReady(ConsoleInput& in) {
  checkBreak();
  while (!keyQueued(in.keys)) {
    const int got = progonka_page_wait_byte(keySequencePending(state.decoder) ? kEscapeWaitMs : -1);
    if (got == kTimedOut) {
      queueKeys(in.keys, decodeKeyTimeout(state.decoder));
    } else if (got >= 0) {
      queueKeys(in.keys, decodeKeyByte(state.decoder, static_cast<std::uint8_t>(got)));
    }
    checkBreak();
  }
  return true;
}

}  // namespace

void startConsole() {
  if (state.started) {
    return;
  }
  state.started = true;
  registerConsoleCleanup();
  state.terminal = xtermControls();
  setControl(state.terminal.toLastColumn, "\x1b[80G");
}

void clearScreen() {
  showOutput(consoleOutput);
  writeTerminal(state.terminal.clear.bytes.data(), state.terminal.clear.length);
  state.cursor.column = 0;
}

void showConsoleOutput(ConsoleOutput& out) {
  showOutput(out);
}

bool consoleKeyReady(ConsoleInput& in) {
  return keyReady(in);
}

void showLineEcho(const LineEcho& echo) {
  if (echo.erased > 0) {
    showOutput(consoleOutput);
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

void flushConsole() {
  writeScreen(consoleOutput.buffer.data(), consoleOutput.count);
  consoleOutput.count = 0;
}

void restoreConsole() {
  // The page's terminal has no modes of the run to leave.
}

}  // namespace progonka
