// The fields: each text with the blanks that bring it up to the width.
#include "format/fields.h"

#include <cstdint>
#include <string_view>

#include "base/fixed_text.h"
#include "extended/extended.h"
#include "format/real_text.h"

namespace progonka {
namespace {

// The one padding rule: the text whole, with blanks in front when it is
// shorter than the width. A text holds at most 255 bytes.
FieldText field(std::string_view text, std::int16_t width) {
  FieldText field;
  const std::size_t length = text.size() < field.chars.size() ? text.size() : field.chars.size();
  for (std::size_t i = 0; i < length; ++i) {
    field.chars[i] = text[i];
  }
  field.length = static_cast<std::uint8_t>(length);
  if (width > static_cast<int>(length)) {
    field.blanks = static_cast<std::uint16_t>(width - static_cast<int>(length));
  }
  return field;
}

}  // namespace

FieldText formatRealField(Extended value, std::int16_t width) {
  int digits = width - 8;
  if (digits < 2) {
    digits = 2;
  }
  if (digits > kMaxRealDigits) {
    digits = kMaxRealDigits;
  }
  return field(realToText(value, digits).view(), width);
}

FieldText formatIntegerField(std::int32_t value, std::int16_t width) {
  FixedText<11> text;
  if (value < 0) {
    text.append('-');
  }
  // The magnitude in 32 unsigned bits, so that -2147483648 needs no care.
  text.decimal(value < 0 ? 0u - static_cast<std::uint32_t>(value)
                         : static_cast<std::uint32_t>(value));
  return field(text.view(), width);
}

FieldText formatCharField(char value, std::int16_t width) {
  return field(std::string_view(&value, 1), width);
}

FieldText formatStringField(std::string_view text, std::int16_t width) {
  return field(text, width);
}

}  // namespace progonka
