/*
 * Splits a code point into one to four UTF-8 bytes, choosing the shortest form by comparing it
 * with each form's upper limit in turn.
 */
#include "console/cp866.h"

namespace progonka {

std::size_t encodeUtf8(std::uint32_t codePoint, std::span<char, 4> out) {
  const auto put = [&out](std::size_t at, std::uint32_t bits) {
    out[at] = static_cast<char>(static_cast<std::uint8_t>(bits));
  };
  if (codePoint < 0x80) {
    put(0, codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    put(0, 0xC0u | (codePoint >> 6));
    put(1, 0x80u | (codePoint & 0x3Fu));
    return 2;
  }
  // U+2563 gives E2 95 A3: its top 4 bits, then two groups of 6.
  if (codePoint < 0x10000) {
    put(0, 0xE0u | (codePoint >> 12));
    put(1, 0x80u | ((codePoint >> 6) & 0x3Fu));
    put(2, 0x80u | (codePoint & 0x3Fu));
    return 3;
  }
  put(0, 0xF0u | (codePoint >> 18));
  put(1, 0x80u | ((codePoint >> 12) & 0x3Fu));
  put(2, 0x80u | ((codePoint >> 6) & 0x3Fu));
  put(3, 0x80u | (codePoint & 0x3Fu));
  return 4;
}

}  // namespace progonka
