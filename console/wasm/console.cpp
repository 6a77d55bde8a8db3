// The console's host in a web page: the page's terminal is an xterm of 80
// columns and 25 rows, its keys come as the bytes such a terminal sends,
// and a Ctrl-Break (Ctrl-C, Ctrl+Pause) is noted by the page. The terminal
// shows each byte as soon as it gets it, and has no modes to enter or leave.
#include "console/console_host.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/wasm/page_host.h"
#include "console/console_screen.h"
#include "console/keys.h"

namespace progonka {

namespace {

// How long the rest of an escape sequence may take before a lone Esc is Esc.
constexpr int kEscapeWaitMs = 40;
constexpr int kTimedOut = -1;
constexpr int kNoTimeLimit = -1;

struct PageConsole {
  TerminalControls terminal = plainTerminal();
  GlyphTable glyphs = utf8Glyphs();
  ScreenCursor cursor;
  KeyDecoder decoder;
  // The terminal's bytes of one block of text.
  std::array<char, kScreenBlockCapacity> screen{};
};

PageConsole page;

// The controls of an xterm of 80 columns, as its terminal description gives
// them.
TerminalControls xtermControls() {
  TerminalControls terminal = plainTerminal();
  setControl(terminal.clear, "\x1b[H\x1b[2J");
  setControl(terminal.up, "\x1b[A");
  setControl(terminal.clearToEnd, "\x1b[K");
  setControl(terminal.toLastColumn, "\x1b[80G");
  // It waits at the last column for the next character before it wraps.
  terminal.wrapsItself = false;
  return terminal;
}

void writeTerminal(const char* bytes, std::size_t length) {
  progonka_page_show(bytes, length);
}

}  // namespace

bool startConsoleHost() {
  page.terminal = xtermControls();
  return true;  // a person watches the page
}

void enterConsoleModes() {}

void leaveConsoleModes() {}

void showText(std::span<const std::uint8_t> text) {
  while (!text.empty()) {
    const std::size_t block = text.size() < kScreenBlockBytes ? text.size() : kScreenBlockBytes;
    const std::size_t count =
        screenBytes(page.glyphs, page.terminal, page.cursor, text.first(block), page.screen);
    writeTerminal(page.screen.data(), count);
    text = text.subspan(block);
  }
}

void eraseText(std::uint8_t count) {
  std::array<char, kEraseCapacity> bytes{};
  for (std::uint8_t i = 0; i < count; ++i) {
    writeTerminal(bytes.data(), eraseBytes(page.terminal, page.cursor, bytes));
  }
}

void blankScreen() {
  writeTerminal(page.terminal.clear.bytes.data(), page.terminal.clear.length);
  page.cursor.column = 0;
}

void presentScreen() {
  // Every byte is on the page's terminal as soon as it is shown.
}

InputWait waitForKeys(KeyQueue& keys) {
  // The page's keyboard never ends.
  while (!keyQueued(keys)) {
    if (breakPressed()) {
      return InputWait::breakPressed;
    }
    const int got =
        progonka_page_wait_byte(keySequencePending(page.decoder) ? kEscapeWaitMs : kNoTimeLimit);
    if (got == kTimedOut) {
      queueKeys(keys, decodeKeyTimeout(page.decoder));
    } else if (got >= 0) {
      queueKeys(keys, decodeKeyByte(page.decoder, static_cast<std::uint8_t>(got)));
    }
  }
  return InputWait::keys;
}

bool breakPressed() {
  return progonka_page_break_pressed() != 0;
}

void discardInput() {
  progonka_page_discard_input();
  resetKeyDecoder(page.decoder);
}

}  // namespace progonka
