// The console's screen side: code page 866 bytes turned into what the
// terminal shows, with the cursor column kept track of.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/cp866.h"

namespace progonka {

// Each byte's glyph in the terminal's character set.
struct GlyphTable {
  std::array<std::array<char, 4>, 256> bytes{};
  std::array<std::uint8_t, 256> length{};
};

// The glyphs in UTF-8; worked out while the program is compiled wherever a
// constant is made of it.
constexpr GlyphTable utf8Glyphs() {
  GlyphTable table;
  for (std::size_t byte = 0; byte < 256; ++byte) {
    table.length[byte] = static_cast<std::uint8_t>(
        encodeUtf8(kCp866Glyphs[byte], std::span<char, 4>(table.bytes[byte])));
  }
  return table;
}

// Whether a locale of this name has UTF-8 as its character set, as far as
// the name tells: the C and POSIX locales (whose glyphs are shown in UTF-8
// too) and names whose codeset part reads "UTF-8" in any spelling. False for
// every other name, for which the locale itself must be asked.
bool utf8LocaleName(std::string_view name);

// The glyph shown where the terminal's character set lacks one.
inline constexpr char kGlyphSubstitute = '?';

// One of the terminal's control strings, empty where it has none.
inline constexpr std::size_t kControlCapacity = 32;
struct ControlString {
  std::array<char, kControlCapacity> bytes{};
  std::uint8_t length = 0;
};

// Sets `control` to `bytes`, or leaves it empty when they do not fit.
constexpr void setControl(ControlString& control, std::string_view bytes) {
  control.length = 0;
  if (bytes.size() > control.bytes.size()) {
    return;
  }
  for (const char c : bytes) {
    control.bytes[control.length++] = c;
  }
}

// What the terminal does, as its host has found out.
struct TerminalControls {
  ControlString clear;     // blanks the screen, the cursor in the top-left cell
  ControlString ringBell;  // byte 7
  ControlString left;      // one column left, byte 8
  ControlString carriageReturn;
  ControlString lineFeed;      // one row down, scrolling on the bottom row
  ControlString up;            // one row up
  ControlString toLastColumn;  // to the last column of the row, for the width
  ControlString clearToEnd;    // blanks the row from the cursor to its end
  ControlString nextRow;       // to the start of the next row, scrolling on the bottom row
  // After the last column the terminal itself goes on to the next row; when
  // not (it stays there, or waits for the next character to wrap), nextRow
  // is written.
  bool wrapsItself = true;
  // The line feed takes the cursor to the left edge as well (the Windows
  // console's own new line).
  bool lineFeedReturns = false;
};

// A terminal known only by the bytes of text: bell, backspace, return and
// line feed, and wrapping of its own. A file gets the same.
constexpr TerminalControls plainTerminal() {
  TerminalControls terminal;
  setControl(terminal.ringBell, "\a");
  setControl(terminal.left, "\b");
  setControl(terminal.carriageReturn, "\r");
  setControl(terminal.lineFeed, "\n");
  setControl(terminal.nextRow, "\r\n");
  terminal.wrapsItself = true;
  return terminal;
}

struct ScreenCursor {
  std::uint16_t column = 0;
  std::uint16_t width = 80;
};

// The bytes shown as one block (the console's buffer), and the most such a
// block can become on the terminal.
inline constexpr std::size_t kScreenBlockBytes = 128;
inline constexpr std::size_t kScreenBlockCapacity = kScreenBlockBytes * (4 + kControlCapacity);

// The terminal's bytes for `text`: 7 beeps, 8 moves left unless at the left
// edge, 10 moves down, 13 to the left edge; every other byte is its glyph,
// and after the last column the cursor is at the start of the next row at
// once. Gives the number of bytes put in `out` (at most 4 + kControlCapacity
// per byte of text).
std::size_t screenBytes(const GlyphTable& glyphs, const TerminalControls& terminal,
                        ScreenCursor& cursor, std::span<const std::uint8_t> text,
                        std::span<char> out);

// The most that erasing one character can take.
inline constexpr std::size_t kEraseCapacity = 3 * kControlCapacity;

// The terminal's bytes that erase the character before the cursor and put
// the cursor in its place: on the same row back, blank, back; at the left
// edge up to the last column of the row above and blanked there (where the
// terminal cannot, nothing). Gives the number of bytes put in `out`.
std::size_t eraseBytes(const TerminalControls& terminal, ScreenCursor& cursor, std::span<char> out);

// The terminal's bytes held back until they are presented: a screen or
// more of the program's text, written at once. The count is read by a
// signal handler that presents what is held (lock-free).
inline constexpr std::size_t kHeldCapacity = std::size_t{16} * 1024;

struct HeldBytes {
  std::atomic<std::size_t> count{0};  // first: on the page of the first bytes
  std::array<char, kHeldCapacity> bytes{};
};
static_assert(std::atomic<std::size_t>::is_always_lock_free);

// What presents the held bytes (takes them and writes them out).
using Present = void (*)();

// The terminal's bytes for `text`, as screenBytes gives them, held;
// `present` is called first whenever the room left might not take them.
void holdText(HeldBytes& held, const GlyphTable& glyphs, const TerminalControls& terminal,
              ScreenCursor& cursor, std::span<const std::uint8_t> text, Present present);

// The same for `bytes` as they are.
void holdBytes(HeldBytes& held, std::string_view bytes, Present present);

// The same for erasing the `count` characters before the cursor, each as
// eraseBytes gives it.
void holdErasures(HeldBytes& held, const TerminalControls& terminal, ScreenCursor& cursor,
                  std::uint8_t count, Present present);

// The held bytes, taken: the next ones are held from the start again.
std::span<const char> takeHeld(HeldBytes& held);

}  // namespace progonka
