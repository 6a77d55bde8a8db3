// The console: its channels, the screen's bytes and their presentation, the
// keys and the waits, the line editor's echo and the Ctrl-Break stop, the
// same on every host, over the host's terminal of bytes
// (console/console_host.h).
#include "console/console.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>

#include "base/stop.h"
#include "console/console_host.h"
#include "console/console_screen.h"
#include "console/key_queue.h"
#include "console/keys.h"
#include "console/line_editor.h"

namespace progonka {

constinit ConsoleOutput consoleOutput;
constinit ConsoleInput consoleInput;
static_assert(std::tuple_size_v<decltype(ConsoleOutput::buffer)> == kScreenBlockBytes,
              "the console's buffer is shown as one block");

namespace {

// What a key wait gives once the input has ended: Ctrl-Z, the end-of-file key.
constexpr std::uint8_t kEndOfInputKey = 0x1A;

// Before the start, a terminal of nothing: every byte of it zero.
constexpr HostTerminal unstartedTerminal() {
  HostTerminal terminal;
  terminal.width = 0;
  terminal.controls = TerminalControls{};
  terminal.controls.wrapsItself = false;
  terminal.glyphs = GlyphTable{};
  return terminal;
}

// The console's state, zero until the start: it lies in zero-filled memory,
// of which a run touches only the pages it writes (of the held bytes' room
// for a screen or more, a run fills less than a page). A signal handler's
// stop presents the held bytes up to their count.
struct ConsoleState {
  bool started = false;
  bool inputEnded = false;
  // The key codes readKey has given.
  std::uint16_t keyCodesRead = 0;
  // From the start kTerminalDefaults, then what the host has found.
  HostTerminal terminal = unstartedTerminal();
  ScreenCursor cursor{.column = 0, .width = 0};  // from the start the terminal's width
  KeyDecoder decoder;
  LineEditor lineEditor;
  HeldBytes held;
};

constinit ConsoleState console;

// Writes out what is held. Also from a signal handler.
void present() {
  const std::span<const char> bytes = takeHeld(console.held);
  if (!bytes.empty()) {
    hostWrite(bytes);
  }
}

void presentIfWatched() {
  if (console.terminal.watched) {
    present();
  }
}

void show(std::span<const std::uint8_t> text) {
  holdText(console.held, console.terminal.glyphs, console.terminal.controls, console.cursor, text,
           present);
}

// Blank screen, cursor in the top-left cell: the terminal's clear; the
// cell buffer's own; where a terminal cannot clear, a line end; a file or a
// pipe gets nothing.
void blank() {
  const ControlString& clear = console.terminal.controls.clear;
  if (clear.length > 0) {
    holdBytes(console.held, std::string_view(clear.bytes.data(), clear.length), present);
  } else if (console.terminal.cellBuffer) {
    present();
    hostClearScreen();
  } else if (console.terminal.watched) {
    holdBytes(console.held, "\r\n", present);
  }
  console.cursor.column = 0;
}

// Every stop presents what has been shown (from a signal handler only what
// is already held: the buffer may be in the middle of a change) and leaves
// the console's modes.
void consoleCleanup(StopCause cause) {
  if (cause == StopCause::programStop && consoleOutput.count > 0) {
    show(std::span<const std::uint8_t>(consoleOutput.buffer.data(), consoleOutput.count));
    consoleOutput.count = 0;
  }
  present();
  hostLeaveModes();
}

// Ctrl-Break acted on: the output not yet shown and the keys not yet taken
// are dropped, "^C" and a line end shown, and the program ends.
[[noreturn]] void stopOnBreak() {
  consoleOutput.count = 0;
  hostDiscardInput();
  resetKeyDecoder(console.decoder);
  clearKeys(consoleInput.keys);
  constexpr std::string_view kShown = "^C\r\n";
  show(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(kShown.data()),
                                     kShown.size()));
  haltProgram(255);
}

void checkBreak() {
  if (hostBreakPressed()) {
    stopOnBreak();
  }
}

// The buffer shown and emptied; on a screen that a user watches, presented.
void showBuffer(ConsoleOutput& out) {
  checkBreak();
  if (out.count > 0) {
    show(std::span<const std::uint8_t>(out.buffer.data(), out.count));
    out.count = 0;
  }
  presentIfWatched();
}

// A new width of the screen, from a wait.
void takeWidth(const HostInput& input) {
  if (input.width == 0) {
    return;
  }
  console.cursor.width = input.width;
  if (console.cursor.column >= input.width) {
    console.cursor.column = static_cast<std::uint16_t>(input.width - 1);
  }
  console.terminal.controls.toLastColumn = input.toLastColumn;
}

// The keys of what a wait brought, queued.
void takeInput(KeyQueue& keys, const HostInput& input) {
  takeWidth(input);
  for (std::uint8_t i = 0; i < input.byteCount; ++i) {
    queueKeys(keys, decodeKeyByte(console.decoder, input.bytes[i]));
  }
  for (std::uint8_t i = 0; i < input.keyCount; ++i) {
    queueKey(keys, input.keys[i]);
  }
}

// Waits for a key; false once the input has ended. What has been shown is
// on the screen before the wait.
bool keyReady(ConsoleInput& in, InputFor what) {
  checkBreak();
  while (!keyQueued(in.keys) && !console.inputEnded) {
    present();
    HostInput input;
    const int timeout =
        keySequencePending(console.decoder) ? kEscapeWaitMilliseconds : kNoTimeLimit;
    switch (hostWaitInput(what, console.keyCodesRead, timeout, input)) {
      case HostWait::input:
        takeInput(in.keys, input);
        break;
      case HostWait::timedOut:
        queueKeys(in.keys, decodeKeyTimeout(console.decoder));
        break;
      case HostWait::ended:
        takeInput(in.keys, input);
        queueKeys(in.keys, decodeKeyTimeout(console.decoder));
        console.inputEnded = true;
        break;
      case HostWait::breakPressed:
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
    holdErasures(console.held, console.terminal.controls, console.cursor, echo.erased, present);
  }
  if (echo.count > 0) {
    writeConsoleText(
        consoleOutput,
        std::string_view(reinterpret_cast<const char*>(echo.bytes.data()), echo.count));
    showBuffer(consoleOutput);
  } else {
    presentIfWatched();
  }
}

}  // namespace

void startConsole() {
  if (console.started) {
    return;
  }
  console.started = true;
  registerCleanup(consoleCleanup);
  console.terminal = kTerminalDefaults;
  hostStartConsole(console.terminal);
  console.cursor.width = console.terminal.width;
  console.decoder.eightBit = console.terminal.eightBitKeys;
  console.decoder.highBytes = console.terminal.highBytes;
  hostEnterModes();
}

void clearScreen() {
  showBuffer(consoleOutput);
  blank();
  presentIfWatched();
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
    if (keyReady(in, InputFor::line)) {
      key = takeKey(in.keys);
    }
    showEcho(editLine(console.lineEditor, key));
  }
}

std::uint8_t readKey() {
  if (!keyReady(consoleInput, InputFor::key)) {
    return kEndOfInputKey;
  }
  ++console.keyCodesRead;
  return takeKeyCode(consoleInput.keys);
}

}  // namespace progonka
