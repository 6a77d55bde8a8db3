// The console's host on Windows.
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

#include "base/win32/write_handle.h"
#include "console/console_host.h"
#include "console/console_screen.h"
#include "console/cp866.h"
#include "console/key_event.h"
#include "console/keys.h"

namespace progonka {

namespace {

// How long the rest of an escape sequence may take before a lone Esc is Esc.
constexpr DWORD kEscapeWaitMilliseconds = 40;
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
  bool inputEnded = false;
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
  // The stream side.
  GlyphTable glyphs = utf8Glyphs();
  TerminalControls terminal = plainTerminal();
  ScreenCursor cursor;
  KeyDecoder decoder;
  HeldBytes held;  // the stream's
};
ConsoleHost host;

// --- Output ---------------------------------------------------------------

void writeWide(const wchar_t* text, std::size_t length) {
  while (length > 0) {
    DWORD written = 0;
    if (WriteConsoleW(host.output, text, static_cast<DWORD>(length), &written, nullptr) == 0 ||
        written == 0) {
      return;
    }
    text += written;
    length -= written;
  }
}

bool cursorPosition(COORD& position) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(host.output, &info) == 0) {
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
          SetConsoleCursorPosition(host.output, position);
        }
        break;
      case control::kReturn:
        flushRun();
        if (cursorPosition(position)) {
          position.X = 0;
          SetConsoleCursorPosition(host.output, position);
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
            SetConsoleCursorPosition(host.output, below);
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

// The key events waiting in the console's input, turned into key codes.
void readInputEvents(KeyQueue& keys) {
  std::array<INPUT_RECORD, 16> records{};
  DWORD got = 0;
  if (ReadConsoleInputW(host.input, records.data(), static_cast<DWORD>(records.size()), &got) ==
      0) {
    host.inputEnded = true;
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
      queueKey(keys, key);
    }
  }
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

// One step of the stream: a byte decoded, the end of the input, or, when a
// sequence is unfinished and no byte comes within the escape wait, its end.
// A Ctrl-Break meanwhile ends the wait and is acted on.
void readStreamByte(KeyQueue& keys) {
  if (host.reader == nullptr) {
    host.byteReady = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    host.byteTaken = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    host.reader = CreateThread(nullptr, 0, readStream, nullptr, 0, nullptr);
    if (host.reader == nullptr) {
      host.inputEnded = true;  // no reader: as at the end of the input
      return;
    }
  }
  const std::array<HANDLE, 2> handles{host.breakEvent, host.byteReady};
  const DWORD woken =
      WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                             keySequencePending(host.decoder) ? kEscapeWaitMilliseconds : INFINITE);
  if (woken == WAIT_TIMEOUT) {
    queueKeys(keys, decodeKeyTimeout(host.decoder));
  } else if (woken == WAIT_OBJECT_0 + 1 && !host.streamEnded) {
    queueKeys(keys, decodeKeyByte(host.decoder, host.streamByte));
    SetEvent(host.byteTaken);
  } else if (woken == WAIT_OBJECT_0 + 1 || woken == WAIT_FAILED) {
    // End of input (or the input gone): every wait from now on is met.
    queueKeys(keys, decodeKeyTimeout(host.decoder));
    host.inputEnded = true;
  }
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
  host.cursor.width = static_cast<std::uint16_t>(info.dwSize.X);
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

bool startConsoleHost() {
  host.output = GetStdHandle(STD_OUTPUT_HANDLE);
  useScreenBuffer();
  useInputEvents();
  host.breakEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(noteBreak, TRUE);
  return host.screenBuffer;
}

void enterConsoleModes() {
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

void leaveConsoleModes() {
  if (host.modesIn.exchange(false)) {
    SetConsoleMode(host.input, host.foundInputMode);
  }
  if (host.screenModesIn.exchange(false)) {
    SetConsoleMode(host.output, host.foundOutputMode);
    SetConsoleTextAttribute(host.output, host.foundAttributes);
  }
}

void showText(std::span<const std::uint8_t> text) {
  if (host.screenBuffer) {
    writeScreenBuffer(text.data(), text.size());
  } else {
    holdText(host.held, host.glyphs, host.terminal, host.cursor, text, presentScreen);
  }
}

// Each erasure as back, blank, back (the screen buffer moves no cursor past
// the left edge).
void eraseText(std::uint8_t count) {
  constexpr std::array<std::uint8_t, 3> kErase{control::kBackspace, ' ', control::kBackspace};
  for (std::uint8_t i = 0; i < count; ++i) {
    showText(kErase);
  }
}

void blankScreen() {
  if (host.screenBuffer) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(host.output, &info) != 0) {
      const COORD origin{0, 0};
      const auto cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
      DWORD done = 0;
      FillConsoleOutputCharacterW(host.output, L' ', cells, origin, &done);
      FillConsoleOutputAttribute(host.output, info.wAttributes, cells, origin, &done);
      SetConsoleCursorPosition(host.output, origin);
    }
  }
  host.cursor.column = 0;
}

void presentScreen() {
  const std::span<const char> bytes = takeHeld(host.held);
  writeAllToHandle(host.output, bytes.data(), bytes.size());
}

InputWait waitForKeys(KeyQueue& keys) {
  while (!keyQueued(keys) && !host.inputEnded) {
    if (host.breakPending.load()) {
      return InputWait::breakPressed;
    }
    if (!host.inputEvents) {
      readStreamByte(keys);
      continue;
    }
    const std::array<HANDLE, 2> handles{host.breakEvent, host.input};
    const DWORD woken =
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 + 1) {
      readInputEvents(keys);
    } else if (woken != WAIT_OBJECT_0) {
      host.inputEnded = true;
    }
  }
  return keyQueued(keys) ? InputWait::keys : InputWait::ended;
}

bool breakPressed() {
  return host.breakPending.load();
}

void discardInput() {
  if (host.inputEvents) {
    FlushConsoleInputBuffer(host.input);
  }
  resetKeyDecoder(host.decoder);
  host.breakPending.store(false);
  ResetEvent(host.breakEvent);
}

}  // namespace progonka
