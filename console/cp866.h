// Code page 866: the console's character set, and its glyphs in Unicode
// (the table of glyphs in console/cp866_glyphs.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "console/cp866_glyphs.h"

namespace progonka {

// The control bytes the console gives a meaning to: on the screen 7, 8, 10
// and 13; from the keyboard the editing keys of a line wait.
namespace control {
inline constexpr std::uint8_t kCtrlA = 0x01;
inline constexpr std::uint8_t kCtrlD = 0x04;
inline constexpr std::uint8_t kCtrlF = 0x06;
inline constexpr std::uint8_t kBell = 0x07;
inline constexpr std::uint8_t kBackspace = 0x08;
inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kReturn = 0x0D;
inline constexpr std::uint8_t kCtrlS = 0x13;
inline constexpr std::uint8_t kEsc = 0x1B;
inline constexpr std::uint8_t kDel = 0x7F;
}  // namespace control

// The byte whose glyph is `codePoint` among the bytes a key can type (0x20 to
// 0xFF; "⌂" types 0x7F, a printable byte like every byte from 0x20), or -1
// when there is none: the glyph table's lookup without the control bytes'
// pictures.
constexpr int cp866FromUnicode(std::uint32_t codePoint) {
  const int byte = cp866ByteOfGlyph(codePoint);
  return byte >= 0x20 ? byte : -1;
}

// Writes the UTF-8 form of `codePoint` (below 0x110000) to `out` (room for 4)
// and gives its length.
constexpr std::size_t encodeUtf8(std::uint32_t codePoint, std::span<char, 4> out) {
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
