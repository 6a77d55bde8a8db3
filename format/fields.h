// The text of output fields: the scientific form of an extended real, and
// the integer, character and string fields that share its lines. Fields are
// filled with blanks on the left up to the width and never cut.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "extended/extended.h"

namespace progonka {

// The scientific text of a real: at most 26 characters, no blanks in front.
struct RealText {
  std::array<char, 26> chars{};
  std::uint8_t length = 0;
  std::string_view view() const { return {chars.data(), length}; }
};

// A field: `blanks` blanks in front of the text in `chars`.
struct FieldText {
  std::uint16_t blanks = 0;
  std::array<char, 255> chars{};
  std::uint8_t length = 0;
  std::string_view body() const { return {chars.data(), length}; }
};

RealText realToText(Extended value, int digits);
Extended scaleByPowerOfTen(Extended x, std::int16_t n);

// decimals must be negative (scientific form): the fixed-point form is not
// part of this program.
FieldText formatRealField(Extended value, std::int16_t width, std::int16_t decimals);
FieldText formatIntegerField(std::int32_t value, std::int16_t width);
FieldText formatCharField(char value, std::int16_t width);
FieldText formatStringField(std::string_view text, std::int16_t width);

// Gives a field (blanks, then its text) to `write`, a piece at a time.
template <typename Write>
void writeField(const FieldText& field, Write write) {
  constexpr std::string_view kBlanks = "                                ";
  std::uint16_t left = field.blanks;
  while (left > 0) {
    const std::uint16_t n =
        left < kBlanks.size() ? left : static_cast<std::uint16_t>(kBlanks.size());
    write(kBlanks.substr(0, n));
    left = static_cast<std::uint16_t>(left - n);
  }
  write(field.body());
}

}  // namespace progonka
