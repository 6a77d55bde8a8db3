// The console's screen side: code page 866 bytes turned into what the
// terminal shows, with the cursor column kept track of.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace progonka {

// Each byte's glyph in the terminal's character set.
struct GlyphTable {
  std::array<std::array<char, 4>, 256> bytes{};
  std::array<std::uint8_t, 256> length{};
};

// The glyphs in UTF-8.
GlyphTable utf8Glyphs();

// The glyphs in the 8-bit character set `codeset` (an iconv name), '?' where
// it lacks one; `highBytes` gets the code page 866 byte of each of its bytes
// 0x80 to 0xFF (0 where code page 866 lacks the character). False when iconv
// does not know the character set or it is not an 8-bit one.
bool eightBitGlyphs(const char* codeset, GlyphTable& table,
                    std::array<std::uint8_t, 128>& highBytes);

// Whether a locale of this name has UTF-8 as its character set, as far as
// the name tells: the C and POSIX locales (whose glyphs are shown in UTF-8
// too) and names whose codeset part reads "UTF-8" in any spelling. False for
// every other name, for which the locale itself must be asked.
bool utf8LocaleName(std::string_view name);

struct ScreenCursor {
  std::uint16_t column = 0;
  std::uint16_t width = 80;
};

// The bytes shown as one block (the console's buffer), and the most such a
// block can become on the terminal.
inline constexpr std::size_t kScreenBlockBytes = 128;
inline constexpr std::size_t kScreenBlockCapacity = kScreenBlockBytes * 4;

// The terminal's bytes for `text`: 7 beeps, 8 moves left unless at the left
// edge, 10 moves down, 13 to the left edge; every other byte is its glyph.
// Gives the number of bytes put in `out` (at most 4 per byte of text).
std::size_t screenBytes(const GlyphTable& glyphs, ScreenCursor& cursor,
                        std::span<const std::uint8_t> text, std::span<char> out);

}  // namespace progonka
