// The console on Windows.
//
// When standard input is a console, keys come from its input events and the
// text goes to the console's screen buffer (CONOUT$, not standard output),
// each byte shown as its glyph through WriteConsoleW; Ctrl-C and Ctrl-Break
// reach a control handler. Otherwise the streams are used as on other hosts:
// the glyphs go to standard output in UTF-8 (or to the console's buffer
// where there is one), the bytes of standard input go through the key
// decoder, and once the input has ended every wait is met.
#include <windows.h>

#include <array>
#include <atomic>
#include <string_view>

#include "base/stop.h"
#include "base/win32/write_handle.h"
#include "console/console.h"
#include "console/console_host.h"
#include "console/console_screen.h"
#include "console/cp866.h"
#include "console/key_event.h"
#include "console/keys.h"
#include "console/line_editor.h"

namespace progonka {

namespace {

// How long the rest of an escape sequence may take before a lone Esc is Esc.
constexpr DWORD kEscapeWaitMilliseconds = 40;
// The blink bit of a text colour (a bright background on Windows).
constexpr WORD kBlinkBit = 0x80;

struct Win32Console {
  bool started = false;
  // Where the text goes: the console's screen buffer, or standard output.
  bool screenBuffer = false;
  HANDLE output = INVALID_HANDLE_VALUE;
  // Where the keys come from: the console's input events, or the bytes of
  // standard input.
  bool inputEvents = false;
  HANDLE input = INVALID_HANDLE_VALUE;
  bool inputEnded = false;
  // The modes and colour as found, and whether they have been changed.
  DWORD foundInputMode = 0;
  DWORD foundOutputMode = 0;
  WORD foundAttributes = 0;
  std::atomic<bool> modesChanged{false};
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
  // The stream side.
  GlyphTable glyphs = utf8Glyphs();
  TerminalControls terminal = plainTerminal();
  ScreenCursor cursor;
  KeyDecoder decoder;
};
Win32Console console;

// --- Output ---------------------------------------------------------------

void writeWide(const wchar_t* text, std::size_t length) {
  while (length > 0) {
    DWORD written = 0;
    if (WriteConsoleW(console.output, text, static_cast<DWORD>(length), &written, nullptr) == 0 ||
        written == 0) {
      return;
    }
    text += written;
    length -= written;
  }
}

bool cursorPosition(COORD& position) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(console.output, &info) == 0) {
    return false;
  }
  position = info.dwCursorPosition;
  return true;
}

// The bytes on the console's screen buffer: 7 beeps, 8 moves one column
// left unless at the left edge, 13 to the left edge, 10 one row down
// (scrolling on the bottom row); every other byte is its glyph.
void writeScreenBuffer(const std::uint8_t* text, std::size_t length) {
  std::array<wchar_t, kScreenBlockBytes> run{};
  std::size_t runLength = 0;
  const auto flushRun = [&run, &runLength] {
    writeWide(run.data(), runLength);
    runLength = 0;
  };
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t byte = text[i];
    COORD position{};
    switch (byte) {
      case control::kBell:
        flushRun();
        writeWide(L"\a", 1);
        break;
      case control::kBackspace:
        flushRun();
        if (cursorPosition(position) && position.X > 0) {
          --position.X;
          SetConsoleCursorPosition(console.output, position);
        }
        break;
      case control::kReturn:
        flushRun();
        if (cursorPosition(position)) {
          position.X = 0;
          SetConsoleCursorPosition(console.output, position);
        }
        break;
      case control::kLineFeed:
        flushRun();
        // The console's own new line scrolls at the bottom; the column stays.
        if (cursorPosition(position)) {
          writeWide(L"\n", 1);
          COORD below{};
          if (cursorPosition(below)) {
            below.X = position.X;
            SetConsoleCursorPosition(console.output, below);
          }
        }
        break;
      default:
        run[runLength++] = static_cast<wchar_t>(kCp866Glyphs[byte]);
        break;
    }
  }
  flushRun();
}

void writeStream(const std::uint8_t* text, std::size_t length) {
  std::array<char, kScreenBlockCapacity> bytes{};
  while (length > 0) {
    const std::size_t block = length < kScreenBlockBytes ? length : kScreenBlockBytes;
    const std::size_t count = screenBytes(console.glyphs, console.terminal, console.cursor,
                                          std::span<const std::uint8_t>(text, block), bytes);
    writeAllToHandle(console.output, bytes.data(), count);
    text += block;
    length -= block;
  }
}

void writeScreen(const std::uint8_t* text, std::size_t length) {
  if (console.screenBuffer) {
    writeScreenBuffer(text, length);
  } else {
    writeStream(text, length);
  }
}

// --- Ctrl-C and Ctrl-Break ------------------------------------------------

BOOL WINAPI noteBreak(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    return FALSE;  // the stop's handler takes the others
  }
  console.breakPending.store(true);
  SetEvent(console.breakEvent);
  return TRUE;
}

void discardPendingKeys() {
  if (console.inputEvents) {
    FlushConsoleInputBuffer(console.input);
  }
  clearKeys(consoleInput.keys);
  resetKeyDecoder(console.decoder);
}

// Ctrl-Break acted on: the output not yet shown and the keys not yet taken
// are dropped, "^C" and a line end shown, and the program ends.
[[noreturn]] void stopOnBreak() {
  console.breakPending.store(false);
  consoleOutput.count = 0;
  discardPendingKeys();
  constexpr std::string_view kShown = "^C\r\n";
  writeScreen(reinterpret_cast<const std::uint8_t*>(kShown.data()), kShown.size());
  haltProgram(255);
}

void checkBreak() {
  if (console.breakPending.load()) {
    stopOnBreak();
  }
}

void showOutput(ConsoleOutput& out) {
  checkBreak();
  writeScreen(out.buffer.data(), out.count);
  out.count = 0;
}

// --- Input ----------------------------------------------------------------

// The key events waiting in the console's input, turned into key codes.
void readInputEvents(ConsoleInput& in) {
  std::array<INPUT_RECORD, 16> records{};
  DWORD got = 0;
  if (ReadConsoleInputW(console.input, records.data(), static_cast<DWORD>(records.size()), &got) ==
      0) {
    console.inputEnded = true;
    return;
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
    for (WORD press = 0; press < presses; ++press) {
      queueKey(in.keys, key);
    }
  }
}

DWORD WINAPI readStream(void* /*unused*/) {
  for (;;) {
    std::uint8_t byte = 0;
    DWORD got = 0;
    const bool read = ReadFile(console.input, &byte, 1, &got, nullptr) != 0 && got == 1;
    console.streamByte = byte;
    console.streamEnded = !read;
    SetEvent(console.byteReady);
    if (!read) {
      return 0;
    }
    WaitForSingleObject(console.byteTaken, INFINITE);
  }
}

// One step of the stream: a byte decoded, the end of the input, or, when a
// sequence is unfinished and no byte comes within the escape wait, its end.
// A Ctrl-Break meanwhile ends the wait and is acted on.
void readStreamByte(ConsoleInput& in) {
  if (console.reader == nullptr) {
    console.byteReady = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    console.byteTaken = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    console.reader = CreateThread(nullptr, 0, readStream, nullptr, 0, nullptr);
    if (console.reader == nullptr) {
      console.inputEnded = true;  // no reader: as at the end of the input
      return;
    }
  }
  const std::array<HANDLE, 2> handles{console.breakEvent, console.byteReady};
  const DWORD woken = WaitForMultipleObjects(
      static_cast<DWORD>(handles.size()), handles.data(), FALSE,
      keySequencePending(console.decoder) ? kEscapeWaitMilliseconds : INFINITE);
  if (woken == WAIT_TIMEOUT) {
    queueKeys(in.keys, decodeKeyTimeout(console.decoder));
  } else if (woken == WAIT_OBJECT_0 + 1 && !console.streamEnded) {
    queueKeys(in.keys, decodeKeyByte(console.decoder, console.streamByte));
    SetEvent(console.byteTaken);
  } else if (woken == WAIT_OBJECT_0 + 1 || woken == WAIT_FAILED) {
    // End of input (or the input gone): every wait from now on is met.
    queueKeys(in.keys, decodeKeyTimeout(console.decoder));
    console.inputEnded = true;
  }
}

// Waits until a key is queued or the input has ended. A Ctrl-Break during
// the wait ends it and is acted on.
void waitForKey(ConsoleInput& in) {
  while (!keyQueued(in.keys) && !console.inputEnded) {
    checkBreak();
    if (!console.inputEvents) {
      readStreamByte(in);
      continue;
    }
    const std::array<HANDLE, 2> handles{console.breakEvent, console.input};
    const DWORD woken =
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 + 1) {
      readInputEvents(in);
    } else if (woken != WAIT_OBJECT_0) {
      console.inputEnded = true;
    }
  }
}

// Waits for a key; false once the input has ended.
bool keyReady(ConsoleInput& in) {
  checkBreak();
  waitForKey(in);
  checkBreak();
  return keyQueued(in.keys);
}

// --- Start and stop -------------------------------------------------------

void useScreenBuffer() {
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
  console.output = buffer;
  console.screenBuffer = true;
  console.foundOutputMode = mode;
  console.foundAttributes = info.wAttributes;
  // The text colour is the one under the cursor, blink bit cleared.
  WORD attribute = info.wAttributes;
  DWORD read = 0;
  if (ReadConsoleOutputAttribute(buffer, &attribute, 1, info.dwCursorPosition, &read) == 0 ||
      read != 1) {
    attribute = info.wAttributes;
  }
  SetConsoleTextAttribute(buffer, static_cast<WORD>(attribute & ~kBlinkBit));
  SetConsoleMode(buffer, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
  console.cursor.width = static_cast<std::uint16_t>(info.dwSize.X);
}

void useInputEvents() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  console.input = input;
  DWORD mode = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || GetConsoleMode(input, &mode) == 0) {
    return;  // not a console: the bytes of the stream
  }
  console.inputEvents = true;
  console.foundInputMode = mode;
  // Keys one at a time, no echo; Ctrl-C still signals. Keys typed ahead
  // stay queued.
  SetConsoleMode(input, ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS |
                            (mode & (ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE)));
}

}  // namespace

void startConsole() {
  if (console.started) {
    return;
  }
  console.started = true;
  registerConsoleCleanup();
  console.output = GetStdHandle(STD_OUTPUT_HANDLE);
  useScreenBuffer();
  useInputEvents();
  console.modesChanged.store(console.screenBuffer || console.inputEvents);
  console.breakEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(noteBreak, TRUE);
}

void clearScreen() {
  showOutput(consoleOutput);
  if (console.screenBuffer) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(console.output, &info) != 0) {
      const COORD origin{0, 0};
      const auto cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
      DWORD done = 0;
      FillConsoleOutputCharacterW(console.output, L' ', cells, origin, &done);
      FillConsoleOutputAttribute(console.output, info.wAttributes, cells, origin, &done);
      SetConsoleCursorPosition(console.output, origin);
    }
  }
  console.cursor.column = 0;
}

void showConsoleOutput(ConsoleOutput& out) {
  showOutput(out);
}

bool consoleKeyReady(ConsoleInput& in) {
  return keyReady(in);
}

// The erasures as back, blank, back (the screen buffer moves no cursor past
// the left edge), then the characters.
void showLineEcho(const LineEcho& echo) {
  for (std::uint8_t i = 0; i < echo.erased; ++i) {
    writeConsoleText(consoleOutput, "\b \b");
  }
  if (echo.erased > 0) {
    showOutput(consoleOutput);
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
  if (console.modesChanged.exchange(false)) {
    if (console.inputEvents) {
      SetConsoleMode(console.input, console.foundInputMode);
    }
    if (console.screenBuffer) {
      SetConsoleMode(console.output, console.foundOutputMode);
      SetConsoleTextAttribute(console.output, console.foundAttributes);
    }
  }
}

}  // namespace progonka
