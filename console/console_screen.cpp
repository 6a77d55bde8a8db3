#include "console/console_screen.h"

#include "console/cp866.h"

namespace progonka {

namespace {
using namespace control;
}  // namespace

GlyphTable utf8Glyphs() {
  GlyphTable table;
  for (std::size_t byte = 0; byte < 256; ++byte) {
    table.length[byte] = static_cast<std::uint8_t>(
        encodeUtf8(kCp866Glyphs[byte], std::span<char, 4>(table.bytes[byte])));
  }
  return table;
}

bool utf8LocaleName(std::string_view name) {
  if (name.empty() || name == "C" || name == "POSIX") {
    return true;
  }
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    return false;
  }
  std::string_view codeset = name.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  std::array<char, 4> letters{};
  std::size_t count = 0;
  for (const char c : codeset) {
    if (c == '-' || c == '_') {
      continue;
    }
    if (count == letters.size()) {
      return false;
    }
    letters[count++] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return std::string_view(letters.data(), count) == "utf8";
}

std::size_t screenBytes(const GlyphTable& glyphs, ScreenCursor& cursor,
                        std::span<const std::uint8_t> text, std::span<char> out) {
  std::size_t count = 0;
  const auto emit = [&out, &count](char c) {
    if (count < out.size()) {
      out[count++] = c;
    }
  };
  for (const std::uint8_t byte : text) {
    switch (byte) {
      case kBell:
        emit('\a');
        break;
      case kBackspace:
        if (cursor.column > 0) {
          --cursor.column;
          emit('\b');
        }
        break;
      case kLineFeed:
        emit('\n');
        break;
      case kReturn:
        cursor.column = 0;
        emit('\r');
        break;
      default:
        for (std::uint8_t i = 0; i < glyphs.length[byte]; ++i) {
          emit(glyphs.bytes[byte][i]);
        }
        // After the last column the cursor is at the start of the next row.
        if (++cursor.column >= cursor.width) {
          cursor.column = 0;
        }
        break;
    }
  }
  return count;
}

}  // namespace progonka
