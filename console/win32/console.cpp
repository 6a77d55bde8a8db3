// The console's host on Windows.
//
// When standard input is a console, keys come from its input events and the
// text goes to the console's screen buffer (CONOUT$, not standard output)
// as UTF-16 through WriteConsoleW, which acts on the controls of processed
// output itself; Ctrl-C and Ctrl-Break reach a control handler. Otherwise
// the streams are used as on other hosts: UTF-8 bytes to standard output (or
// UTF-16 to the console's buffer where there is one), the bytes of standard
// input to the console's key decoder.
#include <windows.h>

#include <array>
#include <atomic>
#include <string_view>

#include "base/win32/write_handle.h"
#include "console/console_host.h"
#include "console/console_screen.h"
#include "console/cp866_glyphs.h"
#include "console/win32/key_event.h"

namespace progonka {

namespace {

// The blink bit of a text colour (a bright background on Windows).
constexpr WORD kBlinkBit = 0x80;

// The console host's state.
struct ConsoleHost {
  // Where the text goes: the console's screen buffer, or standard output.
  bool screenBuffer = false;
  HANDLE output = INVALID_HANDLE_VALUE;
  // Where the keys come from: the console's input events, or the bytes of
  // standard input.
  bool inputEvents = false;
  HANDLE input = INVALID_HANDLE_VALUE;
  // The modes and colour as found, and whether they have been changed.
  DWORD foundInputMode = 0;
  DWORD foundOutputMode = 0;
  WORD foundAttributes = 0;
  WORD textAttributes = 0;           // the run's: the colour under the cursor, blink bit cleared
  std::atomic<bool> modesIn{false};  // the input's modes are the run's
  std::atomic<bool> screenModesIn{false};  // and the screen buffer's

  // Ctrl-C and Ctrl-Break, noted by the handler on a thread of its own.
  std::atomic<bool> breakPending{false};
  HANDLE breakEvent = nullptr;
  // The stream's reader: a thread of its own reads one byte at a time, so
  // that a wait for the rest of a sequence or for Ctrl-Break need not sit
  // in a read. `byteReady` is set when `streamByte` (or the end) is there,
  // `byteTaken` when the main thread has taken it.
  HANDLE reader = nullptr;
  HANDLE byteReady = nullptr;
  HANDLE byteTaken = nullptr;
  std::uint8_t streamByte = 0;
  bool streamEnded = false;
};
ConsoleHost host;

// The controls of the console's processed output, in its UTF-16 text: it
// beeps, moves left, returns and starts a new row (at the left edge) by
// itself, and after the last column goes on to the next row.
TerminalControls screenBufferControls() {
  TerminalControls terminal;
  setControl(terminal.ringBell, std::string_view("\a\0", 2));
  setControl(terminal.left, std::string_view("\b\0", 2));
  setControl(terminal.carriageReturn, std::string_view("\r\0", 2));
  setControl(terminal.lineFeed, std::string_view("\n\0", 2));
  setControl(terminal.nextRow, std::string_view("\r\0\n\0", 4));
  terminal.wrapsItself = true;
  terminal.lineFeedReturns = true;
  return terminal;
}

// The glyphs in the console's UTF-16 text, low byte first.
void fillUtf16Glyphs(GlyphTable& table) {
  for (std::size_t byte = 0; byte < 256; ++byte) {
    const char16_t glyph = kCp866Glyphs[byte];
    table.bytes[byte][0] = static_cast<char>(glyph & 0xFFu);
    table.bytes[byte][1] = static_cast<char>(glyph >> 8);
    table.length[byte] = 2;
  }
}

// UTF-16 text, low byte first, on the console's screen buffer.
void writeScreenBuffer(std::span<const char> bytes) {
  std::array<wchar_t, 256> text{};
  while (bytes.size() >= 2) {
    std::size_t length = 0;
    while (length < text.size() && bytes.size() >= 2) {
      text[length++] = static_cast<wchar_t>(static_cast<std::uint8_t>(bytes[0]) |
                                            (static_cast<std::uint8_t>(bytes[1]) << 8));
      bytes = bytes.subspan(2);
    }
    const wchar_t* next = text.data();
    while (length > 0) {
      DWORD written = 0;
      if (WriteConsoleW(host.output, next, static_cast<DWORD>(length), &written, nullptr) == 0 ||
          written == 0) {
        return;
      }
      next += written;
      length -= written;
    }
  }
}

// --- Ctrl-C and Ctrl-Break ------------------------------------------------

BOOL WINAPI noteBreak(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    return FALSE;  // the stop's handler takes the others
  }
  host.breakPending.store(true);
  SetEvent(host.breakEvent);
  return TRUE;
}

// --- Input ----------------------------------------------------------------

// The key events waiting in the console's input, turned into keys; false
// when the input cannot be read.
bool readInputEvents(HostInput& input) {
  std::array<INPUT_RECORD, 16> records{};
  DWORD got = 0;
  if (ReadConsoleInputW(host.input, records.data(), static_cast<DWORD>(records.size()), &got) ==
      0) {
    return false;
  }
  for (DWORD i = 0; i < got; ++i) {
    if (records[i].EventType != KEY_EVENT) {
      continue;
    }
    const KEY_EVENT_RECORD& event = records[i].Event.KeyEvent;
    if (event.bKeyDown == 0) {
      continue;
    }
    const ConsoleKeyEvent keyEvent{event.wVirtualKeyCode, event.wVirtualScanCode,
                                   static_cast<char16_t>(event.uChar.UnicodeChar),
                                   event.dwControlKeyState};
    const Key key = keyFromConsoleEvent(keyEvent);
    const WORD presses = event.wRepeatCount > 0 ? event.wRepeatCount : WORD{1};
    for (WORD press = 0; press < presses && key.kind != KeyKind::ignored; ++press) {
      if (input.keyCount < input.keys.size()) {
        input.keys[input.keyCount++] = key;
      }
    }
  }
  return true;
}

DWORD WINAPI readStream(void* /*unused*/) {
  for (;;) {
    std::uint8_t byte = 0;
    DWORD got = 0;
    const bool read = ReadFile(host.input, &byte, 1, &got, nullptr) != 0 && got == 1;
    host.streamByte = byte;
    host.streamEnded = !read;
    SetEvent(host.byteReady);
    if (!read) {
      return 0;
    }
    WaitForSingleObject(host.byteTaken, INFINITE);
  }
}

DWORD waitTime(int timeoutMs) {
  return timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
}

// A byte of the stream, its end, the time out, or a Ctrl-Break.
HostWait waitForStreamByte(int timeoutMs, HostInput& input) {
  if (host.reader == nullptr) {
    host.byteReady = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    host.byteTaken = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    host.reader = CreateThread(nullptr, 0, readStream, nullptr, 0, nullptr);
    if (host.reader == nullptr) {
      return HostWait::ended;  // no reader: as at the end of the input
    }
  }
  const std::array<HANDLE, 2> handles{host.breakEvent, host.byteReady};
  const DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                             FALSE, waitTime(timeoutMs));
  if (woken == WAIT_TIMEOUT) {
    return HostWait::timedOut;
  }
  if (woken == WAIT_OBJECT_0) {
    return HostWait::breakPressed;
  }
  if (woken == WAIT_OBJECT_0 + 1 && !host.streamEnded) {
    input.bytes[input.byteCount++] = host.streamByte;
    SetEvent(host.byteTaken);
    return HostWait::input;
  }
  return HostWait::ended;  // the end of the input, or the input gone
}

// --- Start and stop -------------------------------------------------------

void useScreenBuffer(HostTerminal& terminal) {
  const HANDLE buffer =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (buffer == INVALID_HANDLE_VALUE) {
    return;
  }
  if (GetConsoleMode(buffer, &mode) == 0 || GetConsoleScreenBufferInfo(buffer, &info) == 0) {
    CloseHandle(buffer);
    return;
  }
  host.output = buffer;
  host.screenBuffer = true;
  host.foundOutputMode = mode;
  host.foundAttributes = info.wAttributes;
  // The text colour is the one under the cursor, blink bit cleared.
  WORD attribute = info.wAttributes;
  DWORD read = 0;
  if (ReadConsoleOutputAttribute(buffer, &attribute, 1, info.dwCursorPosition, &read) == 0 ||
      read != 1) {
    attribute = info.wAttributes;
  }
  host.textAttributes = static_cast<WORD>(attribute & ~kBlinkBit);
  terminal.watched = true;
  terminal.cellBuffer = true;
  terminal.width = static_cast<std::uint16_t>(info.dwSize.X);
  terminal.controls = screenBufferControls();
  fillUtf16Glyphs(terminal.glyphs);
}

void useInputEvents() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  host.input = input;
  DWORD mode = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || GetConsoleMode(input, &mode) == 0) {
    return;  // not a console: the bytes of the stream
  }
  host.inputEvents = true;
  host.foundInputMode = mode;
}

}  // namespace

void hostStartConsole(HostTerminal& terminal) {
  host.output = GetStdHandle(STD_OUTPUT_HANDLE);
  useScreenBuffer(terminal);
  useInputEvents();
  host.breakEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(noteBreak, TRUE);
}

void hostEnterModes() {
  if (host.inputEvents && !host.modesIn.exchange(true)) {
    // Keys one at a time, no echo; Ctrl-C still signals. Keys typed ahead
    // stay queued.
    SetConsoleMode(host.input,
                   ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS |
                       (host.foundInputMode & (ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE)));
  }
  if (host.screenBuffer && !host.screenModesIn.exchange(true)) {
    SetConsoleTextAttribute(host.output, host.textAttributes);
    SetConsoleMode(host.output, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
  }
}

void hostLeaveModes() {
  if (host.modesIn.exchange(false)) {
    SetConsoleMode(host.input, host.foundInputMode);
  }
  if (host.screenModesIn.exchange(false)) {
    SetConsoleMode(host.output, host.foundOutputMode);
    SetConsoleTextAttribute(host.output, host.foundAttributes);
  }
}

void hostWrite(std::span<const char> bytes) {
  if (host.screenBuffer) {
    writeScreenBuffer(bytes);
  } else {
    writeAllToHandle(host.output, bytes.data(), bytes.size());
  }
}

void hostClearScreen() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!host.screenBuffer || GetConsoleScreenBufferInfo(host.output, &info) == 0) {
    return;
  }
  const COORD origin{0, 0};
  const auto cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD done = 0;
  FillConsoleOutputCharacterW(host.output, L' ', cells, origin, &done);
  FillConsoleOutputAttribute(host.output, info.wAttributes, cells, origin, &done);
  SetConsoleCursorPosition(host.output, origin);
}

HostWait hostWaitInput(InputFor /*what*/, int timeoutMs, HostInput& input) {
  if (host.breakPending.load()) {
    return HostWait::breakPressed;
  }
  if (!host.inputEvents) {
    return waitForStreamByte(timeoutMs, input);
  }
  const std::array<HANDLE, 2> handles{host.breakEvent, host.input};
  const DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                             FALSE, waitTime(timeoutMs));
  if (woken == WAIT_OBJECT_0 + 1) {
    return readInputEvents(input) ? HostWait::input : HostWait::ended;
  }
  if (woken == WAIT_OBJECT_0) {
    return HostWait::breakPressed;
  }
  return woken == WAIT_TIMEOUT ? HostWait::timedOut : HostWait::ended;
}

bool hostBreakPressed() {
  return host.breakPending.load();
}

void hostDiscardInput() {
  if (host.inputEvents) {
    FlushConsoleInputBuffer(host.input);
  }
  host.breakPending.store(false);
  ResetEvent(host.breakEvent);
}

}  // namespace progonka
