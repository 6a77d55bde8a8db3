// The integer, character and string fields.
#include <array>
#include <cstdint>
#include <string_view>

#include "format/fields.h"

namespace progonka {
namespace {

std::uint16_t blanksFor(std::int16_t width, std::size_t length) {
  return width > static_cast<int>(length)
             ? static_cast<std::uint16_t>(width - static_cast<int>(length))
             : std::uint16_t{0};
}

}  // namespace

FieldText formatIntegerField(std::int32_t value, std::int16_t width) {
  // The magnitude in 32 unsigned bits, so that -2147483648 needs no care.
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  std::array<char, 10> reversed{};
  std::size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);

  FieldText field;
  std::size_t length = 0;
  if (value < 0) {
    field.chars[length++] = '-';
  }
  while (count > 0) {
    field.chars[length++] = reversed[--count];
  }
  field.length = static_cast<std::uint8_t>(length);
  field.blanks = blanksFor(width, length);
  return field;
}

FieldText formatCharField(char value, std::int16_t width) {
  FieldText field;
  field.chars[0] = value;
  field.length = 1;
  field.blanks = blanksFor(width, 1);
  return field;
}

FieldText formatStringField(std::string_view text, std::int16_t width) {
  FieldText field;
  // A string holds at most 255 bytes.
  const std::size_t length = text.size() < field.chars.size() ? text.size() : field.chars.size();
  for (std::size_t i = 0; i < length; ++i) {
    field.chars[i] = text[i];
  }
  field.length = static_cast<std::uint8_t>(length);
  field.blanks = blanksFor(width, length);
  return field;
}

}  // namespace progonka
