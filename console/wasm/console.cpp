// The console's host in a web page: the page's terminal is an xterm of 80
// columns and 25 rows, its keys come as the bytes such a terminal sends,
// and a Ctrl-Break (Ctrl-C, Ctrl+Pause) is noted by the page. The terminal
// shows each byte as soon as it gets it, and has no modes to enter or leave.
// The page answers the calls of console/wasm/page_calls.h.
#include "console/console_host.h"

#include <cstdint>
#include <span>

#include "console/console_screen.h"
#include "console/wasm/page_calls.h"

namespace progonka {

namespace {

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

}  // namespace

void hostStartConsole(HostTerminal& terminal) {
  terminal.watched = true;  // a person watches the page
  terminal.width = 80;
  terminal.controls = xtermControls();
}

void hostEnterModes() {}

void hostLeaveModes() {}

void hostWrite(std::span<const char> bytes) {
  progonka_page_show(bytes.data(), bytes.size());
}

void hostClearScreen() {
  // The page's terminal is cleared by its control.
}

HostWait hostWaitInput(InputFor what, std::uint16_t keyCodesRead, int timeoutMs, HostInput& input) {
  // The page's keyboard never ends.
  const int got = what == InputFor::line ? progonka_page_wait_line(timeoutMs)
                                         : progonka_page_wait_key(keyCodesRead, timeoutMs);
  if (got == kPageBreak) {
    return HostWait::breakPressed;
  }
  if (got == kPageTimedOut || got < 0) {
    return HostWait::timedOut;
  }
  input.bytes[input.byteCount++] = static_cast<std::uint8_t>(got);
  return HostWait::input;
}

bool hostBreakPressed() {
  return progonka_page_break_pressed() != 0;
}

void hostDiscardInput() {
  progonka_page_discard_input();
}

}  // namespace progonka
