// The integer, character and string fields: their text and the blanks in
// front of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "format/fields.h"
#include "test_support.h"

namespace progonka {
namespace {

using testing::fieldString;

TEST(IntegerField, DigitsSignAndBlanks) {
  const struct {
    std::int32_t value;
    std::int16_t width;
    const char* field;
  } cases[] = {
      {30, 0, "30"},
      {-5, 4, "  -5"},
      {0, 0, "0"},
      {0, 3, "  0"},
      {7, -3, "7"},
      {1, 1, "1"},
      {-1, 2, "-1"},
      {10, 0, "10"},
      {1000000000, 0, "1000000000"},
      {2147483647, 12, "  2147483647"},
      {-2147483647 - 1, 0, "-2147483648"},
      {-2147483647 - 1, 11, "-2147483648"},
      {-2147483647 - 1, 13, "  -2147483648"},
      {123, 2, "123"},  // never cut
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fieldString(formatIntegerField(c.value, c.width)), c.field)
        << c.value << " width " << c.width;
  }
}

TEST(CharField, OneByteAndBlanks) {
  EXPECT_EQ(fieldString(formatCharField('x', 3)), "  x");
  EXPECT_EQ(fieldString(formatCharField('x', 0)), "x");
  EXPECT_EQ(fieldString(formatCharField('x', 1)), "x");
  EXPECT_EQ(fieldString(formatCharField('x', -7)), "x");
  // Any byte, the control byte 0x1C and code page 866 letters included.
  for (const char c : {'\x1C', '\0', '\xA0', '\xFF'}) {
    const FieldText field = formatCharField(c, 2);
    EXPECT_EQ(field.blanks, 1);
    ASSERT_EQ(field.length, 1);
    EXPECT_EQ(field.chars[0], c);
  }
}

TEST(StringField, BytesAndBlanks) {
  const struct {
    std::string_view text;
    std::int16_t width;
    const char* field;
  } cases[] = {
      {"", 0, ""},        {"", 4, "    "},   {"->", 0, "->"},
      {"->", 5, "   ->"}, {"abc", 2, "abc"}, {"abc", -1, "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fieldString(formatStringField(c.text, c.width)), c.field) << c.text;
  }
}

TEST(StringField, HoldsTheLongestString) {
  std::string text;
  for (int i = 0; i < 255; ++i) {
    text.push_back(static_cast<char>(i + 1));
  }
  const FieldText field = formatStringField(text, 300);
  EXPECT_EQ(field.blanks, 45);
  EXPECT_EQ(field.body(), text);
}

}  // namespace
}  // namespace progonka
