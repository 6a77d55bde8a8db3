// The text of output fields: an extended real in scientific form, and the
// integer, character and string fields that share its lines. Every field is
// filled with blanks on the left up to the width and never cut.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "extended/extended.h"

namespace progonka {

// A field: `blanks` blanks in front of the text in `chars`.
struct FieldText {
  std::uint16_t blanks = 0;
  std::array<char, 255> chars{};
  std::uint8_t length = 0;
  std::string_view body() const { return {chars.data(), length}; }
};

// The scientific form with width - 8 significant digits, at least 2 and at
// most 18.
FieldText formatRealField(Extended value, std::int16_t width);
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
