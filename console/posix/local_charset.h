// The locale's character set when it is neither UTF-8 nor ASCII: the glyphs
// and the keys in it, through the host's iconv.
#pragma once

#include <iconv.h>

#include <array>
#include <cstdint>

#include "console/console_host.h"
#include "console/console_screen.h"

namespace progonka {

enum class CharsetKind : std::uint8_t {
  unknown,     // iconv does not know it
  singleByte,  // every character one byte
  multiByte,   // characters of more than one byte too (GB18030, EUC-JP, Big5)
};

// The glyphs in the character set `codeset` (an iconv name), up to four
// bytes each, kGlyphSubstitute where it lacks one. For a single-byte set
// `highBytes` gets the code page 866 byte of each of its bytes 0x80 to 0xFF
// (0 where code page 866 lacks the character).
CharsetKind localGlyphs(const char* codeset, GlyphTable& table,
                        std::array<std::uint8_t, 128>& highBytes);

// Keys typed in a multi-byte character set: each character is gathered here
// until it is whole, then given to the console in UTF-8, which its key
// decoder reads.
struct LocalInput {
  bool open = false;  // `toUnicode` converts the set's characters
  iconv_t toUnicode = nullptr;
  std::array<char, 8> pending{};
  std::uint8_t count = 0;
};

bool openLocalInput(LocalInput& input, const char* codeset);
void closeLocalInput(LocalInput& input);

inline bool localInputOpen(const LocalInput& input) {
  return input.open;
}

inline bool localInputPending(const LocalInput& input) {
  return input.count > 0;
}

// What a malformed character is given as: a byte that starts no UTF-8
// character, which the key decoder reads as a malformed one.
inline constexpr std::uint8_t kMalformedByte = 0xFF;

// One byte from the terminal: the UTF-8 bytes of the character it
// completes (kMalformedByte for a malformed one) go to `out`.
void localInputByte(LocalInput& input, std::uint8_t byte, HostInput& out);

// No byte came in time: an unfinished character is a malformed one.
void localInputTimeout(LocalInput& input, HostInput& out);

}  // namespace progonka
