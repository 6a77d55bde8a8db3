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

// Checks the formatted text of integer, character and string fields against the expected text,
// with blanks in front when the width exceeds the text. Integers and most strings run as tables of
// cases through parameterized tests. Characters and the longest string have plain tests, which
// also look at the blank count, length and bytes of a FieldText directly.
struct IntegerCase {
  const char* name;
  std::int32_t value;
  std::int16_t width;
  // The whole expected field, leading blanks included: -5 in width 4 gives two blanks and then
  // "-5".
  const char* field;
};

class IntegerField : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerField, DigitsSignAndBlanks) {
  const IntegerCase& c = GetParam();
  EXPECT_EQ(fieldString(formatIntegerField(c.value, c.width)), c.field)
      << c.value << " width " << c.width;
}

// The width is a minimum: 123 in width 2 keeps its three digits, and zero or negative widths add
// no blanks. The smallest value is written as a subtraction because the literal 2147483648 does
// not fit a 32-bit int. Its text takes 11 characters, so width 13 leaves two blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerField,
    ::testing::Values(IntegerCase{"Thirty", 30, 0, "30"},
                      IntegerCase{"MinusFiveWidth4", -5, 4, "  -5"}, IntegerCase{"Zero", 0, 0, "0"},
                      IntegerCase{"ZeroWidth3", 0, 3, "  0"},
                      IntegerCase{"NegativeWidth", 7, -3, "7"}, IntegerCase{"OneWidth1", 1, 1, "1"},
                      IntegerCase{"MinusOneWidth2", -1, 2, "-1"}, IntegerCase{"Ten", 10, 0, "10"},
                      IntegerCase{"TenToThe9", 1000000000, 0, "1000000000"},
                      IntegerCase{"LargestWidth12", 2147483647, 12, "  2147483647"},
                      IntegerCase{"Smallest", -2147483647 - 1, 0, "-2147483648"},
                      IntegerCase{"SmallestWidth11", -2147483647 - 1, 11, "-2147483648"},
                      IntegerCase{"SmallestWidth13", -2147483647 - 1, 13, "  -2147483648"},
                      IntegerCase{"NeverCut", 123, 2, "123"}),
    testing::caseName<IntegerCase>);

TEST(CharField, OneByteAndBlanks) {
  EXPECT_EQ(fieldString(formatCharField('x', 3)), "  x");
  EXPECT_EQ(fieldString(formatCharField('x', 0)), "x");
  EXPECT_EQ(fieldString(formatCharField('x', 1)), "x");
  EXPECT_EQ(fieldString(formatCharField('x', -7)), "x");
  // Any byte, the control byte 0x1C and code page 866 letters included.
  for (const char c : {'\x1C', '\0', '\xA0', '\xFF'}) {
    const FieldText field = formatCharField(c, 2);
    EXPECT_EQ(field.blanks, 1);
    // An assertion that ends the test on failure, so chars[0] is read only when the field holds
    // one byte.
    ASSERT_EQ(field.length, 1);
    EXPECT_EQ(field.chars[0], c);
  }
}

struct StringCase {
  const char* name;
  std::string_view text;
  std::int16_t width;
  const char* field;
};

class StringField : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringField, BytesAndBlanks) {
  const StringCase& c = GetParam();
  EXPECT_EQ(fieldString(formatStringField(c.text, c.width)), c.field) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, StringField,
                         ::testing::Values(StringCase{"Empty", "", 0, ""},
                                           StringCase{"EmptyWidth4", "", 4, "    "},
                                           StringCase{"Arrow", "->", 0, "->"},
                                           StringCase{"ArrowWidth5", "->", 5, "   ->"},
                                           StringCase{"NeverCut", "abc", 2, "abc"},
                                           StringCase{"NegativeWidth", "abc", -1, "abc"}),
                         testing::caseName<StringCase>);

// A plain TEST can share this name because the parameterized suite is registered as
// Cases/StringField.
TEST(StringField, HoldsTheLongestString) {
  std::string text;
  for (int i = 0; i < 255; ++i) {
    // Yields the byte values 1 to 255, each once.
    text.push_back(static_cast<char>(i + 1));
  }
  const FieldText field = formatStringField(text, 300);
  // 300 - 255 = 45.
  EXPECT_EQ(field.blanks, 45);
  EXPECT_EQ(field.body(), text);
}

}  // namespace
}  // namespace progonka
