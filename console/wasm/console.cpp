// The console's host in a web page: the page's terminal is an xterm of 80
// columns and 25 rows, its keys come as the bytes such a terminal sends,
// and a Ctrl-Break (Ctrl-C, Ctrl+Pause) is noted by the page. The terminal
// shows each byte as soon as it gets it, and has no modes to enter or leave.
// The page answers the calls below (web/host_library.js).
#include "console/console_host.h"

#include <cstddef>
#include <span>

#include "console/console_screen.h"

extern "C" {
// Shows `length` bytes on the terminal.
void progonka_page_show(const char* bytes, std::size_t length);
// Waits for the next byte of input, at most `timeoutMs` milliseconds when it
// is not negative, and gives it; -1 when the time ran out, -2 when a
// Ctrl-Break came first. The module is suspended meanwhile.
int progonka_page_wait_byte(int timeoutMs);
// 1 when a Ctrl-Break has come since the start or the last discard.
int progonka_page_break_pressed();
// Drops the input bytes not yet taken and the Ctrl-Break.
void progonka_page_discard_input();
}

namespace progonka {

namespace {

constexpr int kTimedOut = -1;
constexpr int kBreak = -2;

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

HostWait hostWaitInput(InputFor /*what*/, int timeoutMs, HostInput& input) {
  // The page's keyboard never ends.
  const int got = progonka_page_wait_byte(timeoutMs);
  if (got == kBreak) {
    return HostWait::breakPressed;
  }
  if (got == kTimedOut || got < 0) {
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
