// The glyphs in an 8-bit character set, found through the host's iconv.
#include <iconv.h>

#include "console/console_screen.h"
#include "console/cp866.h"

namespace progonka {

namespace {

// Converts one character with `converter`; false when it cannot.
bool convertOne(iconv_t converter, std::span<char> in, std::span<char> out, std::size_t& length) {
  char* inPointer = in.data();
  std::size_t inLeft = in.size();
  char* outPointer = out.data();
  std::size_t outLeft = out.size();
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) ==
          static_cast<std::size_t>(-1) ||
      inLeft != 0) {
    return false;
  }
  length = out.size() - outLeft;
  return length > 0;
}

// The code point of a UTF-8 character (valid, as iconv gives it).
std::uint32_t decodeUtf8(std::span<const char> bytes) {
  const auto byteAt = [&bytes](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i]));
  };
  const std::uint32_t lead = byteAt(0);
  if (lead < 0x80) {
    return lead;
  }
  std::size_t continuations = lead >= 0xF0 ? 3 : (lead >= 0xE0 ? 2 : 1);
  std::uint32_t codePoint = lead & (0x3Fu >> continuations);
  for (std::size_t i = 1; i <= continuations && i < bytes.size(); ++i) {
    codePoint = (codePoint << 6) | (byteAt(i) & 0x3Fu);
  }
  return codePoint;
}

}  // namespace

bool eightBitGlyphs(const char* codeset, GlyphTable& table,
                    std::array<std::uint8_t, 128>& highBytes) {
  iconv_t toLocal = iconv_open(codeset, "UTF-8");
  if (toLocal == reinterpret_cast<iconv_t>(-1)) {
    return false;
  }
  iconv_t fromLocal = iconv_open("UTF-8", codeset);
  if (fromLocal == reinterpret_cast<iconv_t>(-1)) {
    iconv_close(toLocal);
    return false;
  }
  bool eightBit = true;
  const GlyphTable utf8 = utf8Glyphs();
  for (std::size_t byte = 0; byte < 256 && eightBit; ++byte) {
    std::array<char, 4> in = utf8.bytes[byte];
    std::size_t length = 0;
    if (!convertOne(toLocal, std::span<char>(in.data(), utf8.length[byte]), table.bytes[byte],
                    length)) {
      table.bytes[byte][0] = '?';
      length = 1;
    }
    eightBit = length == 1;
    table.length[byte] = static_cast<std::uint8_t>(length);
  }
  for (std::size_t local = 0x80; local < 0x100 && eightBit; ++local) {
    std::array<char, 1> in = {static_cast<char>(static_cast<std::uint8_t>(local))};
    std::array<char, 4> out{};
    std::size_t length = 0;
    int code = -1;
    if (convertOne(fromLocal, in, out, length)) {
      code = cp866FromUnicode(decodeUtf8(std::span<const char>(out.data(), length)));
    }
    highBytes[local - 0x80] = code < 0 ? 0 : static_cast<std::uint8_t>(code);
  }
  iconv_close(toLocal);
  iconv_close(fromLocal);
  return eightBit;
}

}  // namespace progonka
