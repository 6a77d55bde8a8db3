// The scientific text of an extended real: the documented edge and width
// tables, every class of encoding, the power-of-ten constants against exact
// arithmetic, cases derived exactly by tests/data/gen_real_text_cases.py,
// the floating-point settings around a conversion, and a property check over
// random encodings.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "exact_integer.h"
#include "extended/extended.h"
#include "extended/fpenv.h"
#include "format/fields.h"
#include "format/real_text.h"
#include "test_support.h"

namespace progonka {
namespace {

using testing::bigFromU64;
using testing::BigInt;
using testing::caseName;
using testing::fieldString;
using testing::identical;
using testing::nearestExtended;

// The bits of invalid, divide by zero and overflow are left clear and the remaining bits of kFpAll
// set. The operators work on int, so the result is narrowed back to the eight bits that fpSetMask
// takes.
constexpr std::uint8_t kRunMask =
    static_cast<std::uint8_t>(kFpAll & ~(kFpInvalid | kFpDivideByZero | kFpOverflow));

// Width 23 leaves 23 - 8 = 15 significant digits: the other eight places are the sign, the point,
// the E, the exponent's sign and its four digits.
std::string field23(Extended value) {
  return fieldString(formatRealField(value, 23));
}

// The quotient of two exact integers is rounded once, straight to the extended format. A double
// literal such as 123.456 would already have been rounded to 53 bits; 123456 / 1000 avoids that.
Extended nearestRatio(std::uint64_t num, std::uint64_t den) {
  return nearestExtended(bigFromU64(num), bigFromU64(den));
}

// Takes the sign and exponent word first, the reverse of extFromParts, so the two arguments change
// places here. Bit 15 of the word is the sign and the rest is the exponent biased by 16383: 0x3FFF
// with significand 0x8000000000000000 is 2^63 * 2^-63 = 1, and 0xBFFF makes it -1.
Extended bits(std::uint16_t signExponent, std::uint64_t significand) {
  return extFromParts(significand, signExponent);
}

// A value and the field it gives at one width.
struct FieldCase {
  const char* name;
  Extended value;
  // May be negative or too small for the text; the field then keeps its shortest form of two
  // digits, ten characters.
  std::int16_t width;
  // The whole field, blanks in front included, so a wrong number of blanks fails as surely as a
  // wrong digit.
  const char* field;
};

class RealField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(RealField, Text) {
  const FieldCase& c = GetParam();
  EXPECT_EQ(fieldString(formatRealField(c.value, c.width)), c.field);
}

// The documented edge table at the system's width, 23.
INSTANTIATE_TEST_SUITE_P(
    EdgeTableAtTheSystemsWidth, RealField,
    ::testing::Values(
        FieldCase{"One", bits(0x3FFF, 0x8000000000000000u), 23, " 1.00000000000000E+0000"},
        FieldCase{"MinusOne", bits(0xBFFF, 0x8000000000000000u), 23, "-1.00000000000000E+0000"},
        FieldCase{"Ten", bits(0x4002, 0xA000000000000000u), 23, " 1.00000000000000E+0001"},
        FieldCase{"NearestToOneTenth", nearestRatio(1, 10), 23, " 1.00000000000000E-0001"},
        FieldCase{"NearestToTwoThirds", nearestRatio(2, 3), 23, " 6.66666666666667E-0001"},
        FieldCase{"NearestTo123_456", nearestRatio(123456, 1000), 23, " 1.23456000000000E+0002"},
        FieldCase{"TwoToThe64", bits(0x403F, 0x8000000000000000u), 23, " 1.84467440737096E+0019"},
        FieldCase{"Zero", bits(0x0000, 0), 23, " 0.00000000000000E+0000"},
        FieldCase{"NegativeZero", bits(0x8000, 0), 23, "-0.00000000000000E+0000"},
        FieldCase{"SmallestDenormal", bits(0x0000, 1), 23, " 0.00000000000000E+0000"},
        FieldCase{"LargestDenormal", bits(0x0000, 0x7FFFFFFFFFFFFFFFu), 23,
                  " 0.00000000000000E+0000"},
        FieldCase{"NegativeDenormal", bits(0x8000, 0x0000000123456789u), 23,
                  "-0.00000000000000E+0000"},
        FieldCase{"LargestFinite", bits(0x7FFE, 0xFFFFFFFFFFFFFFFFu), 23,
                  " 1.18973149535723E+4932"},
        FieldCase{"NearestTo9_999999999999995", nearestRatio(9999999999999995u, 1000000000000000u),
                  23, " 1.00000000000000E+0001"},
        FieldCase{"NearestTo9_999999999999994", nearestRatio(9999999999999994u, 1000000000000000u),
                  23, " 9.99999999999999E+0000"},
        FieldCase{"NearestTo1_234567890123454996",
                  nearestRatio(1234567890123454996u, 1000000000000000000u), 23,
                  " 1.23456789012346E+0000"},
        FieldCase{"PlusInfinity", bits(0x7FFF, 0x8000000000000000u), 23, "                    INF"},
        FieldCase{"MinusInfinity", bits(0xFFFF, 0x8000000000000000u), 23,
                  "                   -INF"},
        FieldCase{"QuietNaN", bits(0x7FFF, 0xC000000000000000u), 23, "                    NAN"},
        FieldCase{"Indefinite", bits(0xFFFF, 0xC000000000000000u), 23, "                    NAN"}),
    caseName<FieldCase>);

// The widths for the value nearest to 1/3.
INSTANTIATE_TEST_SUITE_P(
    WidthsForOneThird, RealField,
    ::testing::Values(FieldCase{"Width_minus32768", nearestRatio(1, 3), -32768, " 3.3E-0001"},
                      FieldCase{"Width_minus1", nearestRatio(1, 3), -1, " 3.3E-0001"},
                      FieldCase{"Width0", nearestRatio(1, 3), 0, " 3.3E-0001"},
                      FieldCase{"Width9", nearestRatio(1, 3), 9, " 3.3E-0001"},
                      FieldCase{"Width10", nearestRatio(1, 3), 10, " 3.3E-0001"},
                      FieldCase{"Width11", nearestRatio(1, 3), 11, " 3.33E-0001"},
                      FieldCase{"Width17", nearestRatio(1, 3), 17, " 3.33333333E-0001"},
                      FieldCase{"Width23", nearestRatio(1, 3), 23, " 3.33333333333333E-0001"},
                      FieldCase{"Width25", nearestRatio(1, 3), 25, " 3.3333333333333333E-0001"},
                      FieldCase{"Width26", nearestRatio(1, 3), 26, " 3.33333333333333333E-0001"},
                      FieldCase{"Width27", nearestRatio(1, 3), 27, "  3.33333333333333333E-0001"},
                      FieldCase{"Width30", nearestRatio(1, 3), 30,
                                "     3.33333333333333333E-0001"}),
    caseName<FieldCase>);

// The widest field: all blanks in front, the text never longer than 26.
TEST(RealText, WidestField) {
  // 32767 is the largest width an int16_t holds. The digits stop at 18, so the text stays at 18 +
  // 8 = 26 characters and the other 32741 places are counted as blanks.
  const FieldText widest = formatRealField(nearestRatio(1, 3), 32767);
  EXPECT_EQ(widest.blanks, 32767 - 26);
  EXPECT_EQ(widest.body(), " 3.33333333333333333E-0001");
}

// Each value is within 2^-60 of the decimal named, so its 18-digit string is
// that decimal's: the digit after the cut alone decides.
INSTANTIATE_TEST_SUITE_P(
    CarryThroughTheDigitsShown, RealField,
    ::testing::Values(
        // 9.9|6: the carry passes both digits
        FieldCase{"CarryPassesBothDigits", nearestRatio(996, 100), 10, " 1.0E+0001"},
        // 9.9|5000..: half rounds up
        FieldCase{"HalfRoundsUp", nearestRatio(995, 100), 10, " 1.0E+0001"},
        // 9.9|4: cut
        FieldCase{"BelowHalfIsCut", nearestRatio(994, 100), 10, " 9.9E+0000"},
        // the carry stops at the first digit
        FieldCase{"CarryStopsAtTheFirstDigit", nearestRatio(1995, 1000), 11, " 2.00E+0000"},
        // 0.125 exact: 1.2|5 up
        FieldCase{"NegativeExactHalfRoundsUp", extNeg(nearestRatio(125, 1000)), 10, "-1.3E-0001"},
        // 10^17: the exponent estimate corrected once
        FieldCase{"TenToThe17", bits(0x4037, 0xB1A2BC2EC5000000u), 10, " 1.0E+0017"},
        FieldCase{"TenToThe19", bits(0x403E, 0x8AC7230489E80000u), 26,
                  " 1.00000000000000000E+0019"}),
    caseName<FieldCase>);

// With the exponent field at 0x7FFF, the top sixteen significand bits must be exactly 0x8000 for
// INF. Other patterns there read as NAN, and a NAN is shown without its sign, while an infinity
// keeps it.
TEST(RealText, InfinitiesAndNaNsByTheTopSixteenBits) {
  const struct {
    Extended value;
    const char* text;
  } cases[] = {
      // Only bits 48..63 decide: a NaN whose payload lies below them reads as INF.
      {bits(0x7FFF, 0x8000000000000001u), "INF"}, {bits(0xFFFF, 0x8000FFFFFFFFFFFFu), "-INF"},
      {bits(0x7FFF, 0x8001000000000000u), "NAN"}, {bits(0xFFFF, 0xFFFFFFFFFFFFFFFFu), "NAN"},
      {bits(0xFFFF, 0xA000000000000000u), "NAN"},  // signalling
      {bits(0x7FFF, 0x0000000000000000u), "NAN"},  // pseudo-infinity
      {bits(0xFFFF, 0x4000000000000000u), "NAN"},  // pseudo-NaN
      {bits(0xFFFF, 0x0000800000000000u), "NAN"},
  };
  for (const auto& c : cases) {
    // Width 0 asks for less than any of the texts, 3 is exactly the length of INF and NAN but one
    // short of -INF, and 23 needs padding. A text longer than the width is written whole, not cut.
    for (const std::int16_t width : {std::int16_t{0}, std::int16_t{3}, std::int16_t{23}}) {
      const FieldText field = formatRealField(c.value, width);
      EXPECT_EQ(field.body(), c.text) << std::hex << c.value.significand;
      const int length = static_cast<int>(std::string_view(c.text).size());
      // The comparison comes before the subtraction, so a narrow width expects 0 blanks and not a
      // negative number: -INF at width 3 gives 0, at width 23 it gives 19.
      EXPECT_EQ(field.blanks, width > length ? width - length : 0);
    }
  }
}

// An exponent field of 0 is shown as zero whatever the significand holds, even when the integer
// bit is set. The sign bit still shows, so a negative denormal reads as -0.
TEST(RealText, ZeroExponentFieldShowsZerosWithTheSignBit) {
  // Zeros, denormals and pseudo-denormals (integer bit set, exponent 0).
  for (const std::uint64_t significand :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0x4000000000000000u},
        std::uint64_t{0x8000000000000000u}, std::uint64_t{0xFFFFFFFFFFFFFFFFu}}) {
    EXPECT_EQ(field23(bits(0x0000, significand)), " 0.00000000000000E+0000") << significand;
    EXPECT_EQ(field23(bits(0x8000, significand)), "-0.00000000000000E+0000") << significand;
    // The two ends of the digit range: width 0 is raised to two digits and width 26 gives the full
    // eighteen.
    EXPECT_EQ(fieldString(formatRealField(bits(0x8000, significand), 0)), "-0.0E+0000");
    EXPECT_EQ(fieldString(formatRealField(bits(0x0000, significand), 26)),
              " 0.00000000000000000E+0000");
  }
}

// The decimal step alone: what the digits, the sign and the exponent are
// before any text is laid out.
struct DecimalCase {
  const char* name;
  Extended value;
  // How many significant digits to round to, which is not always how many are kept.
  int digits;
  DecimalReal::Kind kind;
  bool negative;
  // A carry drops the places it has passed: 9.96 to two digits is kept as "1" with exponent 1, not
  // "10". Zeros that no carry produced stay, as in the eighteen digits of 10^17. Zeros, denormals,
  // infinities and NaNs keep no digits at all.
  const char* digitString;  // the digits kept, rounding having shortened them
  // The power of ten of the first digit, so 1/3 = 3.33E-1 has -1. It is 0 where there are no
  // digits.
  std::int16_t exponent;
};

class RealToDecimal : public ::testing::TestWithParam<DecimalCase> {};

// Checks the number before layout, so that a failure here points to rounding or scaling, and a
// failure in the field tests alone points to the text.
TEST_P(RealToDecimal, SignDigitsAndExponent) {
  const DecimalCase& c = GetParam();
  const DecimalReal decimal = realToDecimal(c.value, c.digits);
  EXPECT_EQ(decimal.kind, c.kind);
  EXPECT_EQ(decimal.negative, c.negative);
  std::string digitString;
  for (int i = 0; i < decimal.length; ++i) {
    // The digits are held as values 0 to 9, not as characters, hence the added '0'.
    digitString += static_cast<char>('0' + decimal.digits[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(digitString, c.digitString);
  EXPECT_EQ(decimal.exponent, c.exponent);
  // Past the digits kept, every place reads 0.
  for (int i = decimal.length; i < kMaxRealDigits + 2; ++i) {
    // digitAt must be good for places beyond the stored length, since a carry shortens the digits
    // while the text still has to show the full count: "1" to two digits is written 1.0. With
    // length 0 this covers the places from the very first.
    EXPECT_EQ(decimal.digitAt(i), 0) << i;
  }
  // The layout step writes exactly these.
  EXPECT_EQ(realToText(c.value, c.digits).view(), layoutScientific(decimal, c.digits).view());
}

// The halves round away from zero, and the sign is kept apart from the digits: -0.125 to two
// digits is 1.2|5E-1, which becomes "13" with exponent -1 and negative set.
INSTANTIATE_TEST_SUITE_P(
    Cases, RealToDecimal,
    ::testing::Values(DecimalCase{"OneThirdToFive", nearestRatio(1, 3), 5,
                                  DecimalReal::Kind::kNumber, false, "33333", -1},
                      DecimalCase{"CarryPassesEveryDigit", nearestRatio(996, 100), 2,
                                  DecimalReal::Kind::kNumber, false, "1", 1},
                      DecimalCase{"CarryStopsAtTheFirstDigit", nearestRatio(1995, 1000), 3,
                                  DecimalReal::Kind::kNumber, false, "2", 0},
                      DecimalCase{"NegativeHalfRoundsUp", extNeg(nearestRatio(125, 1000)), 2,
                                  DecimalReal::Kind::kNumber, true, "13", -1},
                      DecimalCase{"TenToTheSeventeenAllDigits", bits(0x4037, 0xB1A2BC2EC5000000u),
                                  18, DecimalReal::Kind::kNumber, false, "100000000000000000", 17},
                      DecimalCase{"NegativeZeroHasNoDigits", bits(0x8000, 0), 15,
                                  DecimalReal::Kind::kNumber, true, "", 0},
                      DecimalCase{"DenormalHasNoDigits", bits(0x0000, 1), 15,
                                  DecimalReal::Kind::kNumber, false, "", 0},
                      DecimalCase{"MinusInfinity", bits(0xFFFF, 0x8000000000000000u), 15,
                                  DecimalReal::Kind::kInfinity, true, "", 0},
                      DecimalCase{"NaN", bits(0x7FFF, 0xC000000000000000u), 15,
                                  DecimalReal::Kind::kNaN, false, "", 0}),
    caseName<DecimalCase>);

// Every line of tests/data/real_text_cases.txt: an encoding, a width and the
// field worked out with exact arithmetic in the order the conversion uses.
TEST(RealText, ExactlyDerivedCases) {
  std::ifstream in(std::string(PROGONKA_TEST_DATA_DIR) + "/real_text_cases.txt");
  // A missing file has to stop the test here; otherwise the loop would simply read no lines.
  ASSERT_TRUE(in) << "real_text_cases.txt missing";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    // The expected field stands between the first and the last bar because its leading blanks
    // count, and stream extraction would skip them.
    const auto open = line.find('|');
    const auto close = line.rfind('|');
    // Catches a line with one bar, where both searches find the same place, and a line with none,
    // where both return npos.
    ASSERT_NE(open, close) << line;
    std::istringstream head(line.substr(0, open));
    unsigned signExponent = 0;
    std::uint64_t significand = 0;
    int width = 0;
    // The encoding is in hexadecimal and the width in decimal, so the base must be switched back
    // before the width is read.
    head >> std::hex >> signExponent >> significand >> std::dec >> width;
    ASSERT_TRUE(head) << line;
    const Extended value = bits(static_cast<std::uint16_t>(signExponent), significand);
    const std::string want = line.substr(open + 1, close - open - 1);
    EXPECT_EQ(fieldString(formatRealField(value, static_cast<std::int16_t>(width))), want) << line;
    ++checked;
  }
  // Guards against a data file that is present but cut short or nearly empty.
  EXPECT_GT(checked, 3000);
}

// Index k of the large powers is the extended value nearest to 10^(8 * 2^k);
// scaling 1 by 8 * 2^k uses that power alone, times 1 twice, so it shows the
// constant. Up to 10^27 the scaling is one exact product or one rounded
// quotient.
TEST(ScaleByPowerOfTen, ConstantsAgainstExactPowers) {
  const Extended one = extFromInt32(1);
  for (unsigned k = 0; k < 10; ++k) {
    // Runs through 8, 16, 32 and so on up to 4096 for k = 9, so each pass has a single bit of the
    // exponent set.
    const unsigned exponent = 8u << k;
    const Extended want = nearestExtended(testing::powerOfTen(exponent), bigFromU64(1));
    const Extended got = scaleByPowerOfTen(one, static_cast<std::int16_t>(exponent));
    EXPECT_TRUE(identical(got, want))
        << "10^" << exponent << std::hex << ": " << got.signExponent << ' ' << got.significand
        << " want " << want.signExponent << ' ' << want.significand;
  }
  // 10^n is 2^n * 5^n, and 5^27, about 7.45 * 10^18, still fits a 64-bit significand while 5^28
  // does not. Up to 27 the positive power is therefore exact, and its reciprocal is rounded once,
  // so both must match the exact result to the last bit.
  for (unsigned n = 0; n <= 27; ++n) {
    const BigInt power = testing::powerOfTen(n);
    EXPECT_TRUE(identical(scaleByPowerOfTen(one, static_cast<std::int16_t>(n)),
                          nearestExtended(power, bigFromU64(1))))
        << n;
    // n becomes an int before its sign changes, because negating the unsigned value would wrap
    // round.
    EXPECT_TRUE(identical(scaleByPowerOfTen(one, static_cast<std::int16_t>(-static_cast<int>(n))),
                          nearestExtended(bigFromU64(1), power)))
        << -static_cast<int>(n);
  }
  // 10^18 exactly, the limit of the digit string.
  EXPECT_TRUE(identical(scaleByPowerOfTen(one, 18), bits(0x403A, 0xDE0B6B3A76400000u)));
}

// Pins the order of the operations and not just the size of the result: each step rounds, so
// scaling by 10^4096 and then by 10 may differ in the last bit from one step by a combined factor.
TEST(ScaleByPowerOfTen, ZeroLeavesTheValueAndLargeStepsApplyOnce) {
  const Extended x = nearestRatio(2, 3);
  EXPECT_TRUE(identical(scaleByPowerOfTen(x, 0), x));
  // 10^4096 in and out: n = 4097 takes the large step and then 10^1.
  const Extended tiny = bits(0x0400, 0x9000000000000000u);
  // Taken from the function under test, so this test shows how the constant is applied;
  // ConstantsAgainstExactPowers shows that the constant itself is right.
  const Extended p4096 = scaleByPowerOfTen(extFromInt32(1), 4096);
  const Extended want = extMul(extMul(tiny, p4096), extFromInt32(10));
  EXPECT_TRUE(identical(scaleByPowerOfTen(tiny, 4097), want));
  // A negative exponent divides by the powers instead of multiplying by rounded reciprocals. The
  // value is about 2^12289, large enough for the quotient, near 2^-1321, to stay normal.
  const Extended huge = bits(0x7000, 0x9000000000000000u);
  EXPECT_TRUE(
      identical(scaleByPowerOfTen(huge, -4097), extDiv(extDiv(huge, p4096), extFromInt32(10))));
}

// The mask in force before the call must be back after it, but the exception flags are not
// restored: they are left clear. The values include infinities, NaNs and an encoding with its
// integer bit clear, which could raise invalid under the caller's mask.
TEST(RealText, OwnSettingsAndTheCallersRestored) {
  const std::uint8_t savedMask = fpMask();
  fpSetMask(kRunMask);
  const Extended values[] = {
      bits(0x7FFF, 0x8000000000000000u),
      bits(0xFFFF, 0xC000000000000000u),
      bits(0x7FFF, 0xA000000000000000u),
      bits(0x7FFE, 0xFFFFFFFFFFFFFFFFu),
      bits(0x0001, 0x8000000000000000u),
      bits(0x3FFF, 0x4000000000000000u),
      nearestRatio(1, 3),
  };
  for (const Extended v : values) {
    // Flags are set beforehand so that the check for 0 below proves that they were cleared, and
    // not merely that none were raised. Both belong to exceptions whose bits are set in kRunMask.
    fpSettings.flags = kFpInexact | kFpUnderflow;
    const FieldText field = formatRealField(v, 23);
    EXPECT_EQ(field.blanks + field.length, 23);
    EXPECT_EQ(fpMask(), kRunMask);
    EXPECT_EQ(fpFlags(), 0);
  }
  // The settings outlive the test, so they are put back for the tests that follow. The checks
  // above are EXPECT, not ASSERT, so a failed one still gets here.
  fpSetMask(savedMask);
  fpClearFlags();
}

// --- property check over random encodings ---

// 10^k for k = 0 .. 5000, built on demand.
const BigInt& cachedPowerOfTen(unsigned k) {
  // Entry k holds 10^k, starting from 10^0 = 1. The cache grows when a larger k is asked for,
  // which may move its entries, so a returned reference is good only until the next call.
  static std::vector<BigInt> cache{bigFromU64(1)};
  while (cache.size() <= k) {
    BigInt next = cache.back();
    testing::mulSmall(next, 10);
    cache.push_back(next);
  }
  return cache[k];
}

// A parsed number, worth digits * 10^(exponent - n + 1) for n digits: " 1.25E+0003" has n = 3,
// digits 125 and exponent 3, which is 125 * 10^1 = 1250.
struct Scientific {
  // Stays false until the whole text has been accepted; the other members may be half filled
  // before that.
  bool ok = false;
  bool negative = false;
  // At most 18 digits are read, so the integer stays below 10^18 and cannot overflow.
  std::uint64_t digits = 0;
  int exponent = 0;
  bool allZero = true;
};

// Accepts just the exact layout for n digits, n + 8 characters. For n = 15 the digits are at 1 and
// 3 to 16, the point at 2, the E at 17, the exponent's sign at 18 and its digits at 19 to 22.
Scientific parseScientific(std::string_view text, int n) {
  Scientific s;
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const auto count = static_cast<std::size_t>(n);
  // The size is tested first, which keeps the indexes that follow inside the text.
  if (text.size() != count + 8 || (text[0] != ' ' && text[0] != '-') || !isDigit(text[1]) ||
      text[2] != '.' || text[count + 2] != 'E' ||
      (text[count + 3] != '+' && text[count + 3] != '-')) {
    return s;
  }
  s.negative = text[0] == '-';
  for (std::size_t i = 1; i < count + 2; ++i) {
    if (i == 2) {
      continue;
    }
    if (!isDigit(text[i])) {
      return s;
    }
    s.digits = s.digits * 10 + static_cast<unsigned>(text[i] - '0');
  }
  s.allZero = s.digits == 0;
  for (std::size_t i = count + 4; i < count + 8; ++i) {
    if (!isDigit(text[i])) {
      return s;
    }
    s.exponent = s.exponent * 10 + (text[i] - '0');
  }
  if (text[count + 3] == '-') {
    // A zero exponent must be written E+0000, so E-0000 is refused.
    if (s.exponent == 0) {
      return s;
    }
    s.exponent = -s.exponent;
  }
  s.ok = true;
  return s;
}

// |value - shown| <= one unit of the last digit shown + 2^-59 |value|. The
// relative part covers the scaling: at most 21 rounded operations (the step
// by 10^4096, nine products of the factor, each with its inexact constant,
// and the final one), each off by at most 2^-64. The digits themselves are
// off by at most half a unit, the rounding of y by half a unit of the 18th.
::testing::AssertionResult closeToValue(Extended value, const Scientific& s, int n) {
  // The significand is an integer here, so its 63 fraction bits come off along with the bias: for
  // 1.0 this is 16383 - 16383 - 63 = -63. That holds for a nonzero exponent field, which the
  // caller ensures.
  const long binary = static_cast<long>(extExponent(value)) - 16383 - 63;
  const long decimal = s.exponent - n + 1;
  // a stands for the value, b for the number shown and unit for one unit of its last digit.
  // Negative powers are never divided out; the other side is multiplied instead, so the comparison
  // stays in exact integers. b and unit must be scaled alike throughout.
  BigInt a = bigFromU64(value.significand);
  BigInt b = bigFromU64(s.digits);
  BigInt unit = bigFromU64(1);
  if (binary >= 0) {
    a = testing::shiftLeft(a, static_cast<std::size_t>(binary));
  } else {
    b = testing::shiftLeft(b, static_cast<std::size_t>(-binary));
    unit = testing::shiftLeft(unit, static_cast<std::size_t>(-binary));
  }
  if (decimal >= 0) {
    const BigInt& p = cachedPowerOfTen(static_cast<unsigned>(decimal));
    b = testing::mul(b, p);
    unit = testing::mul(unit, p);
  } else {
    a = testing::mul(a, cachedPowerOfTen(static_cast<unsigned>(-decimal)));
  }
  // The smaller is taken from the larger, which gives the absolute difference. The signs are not
  // looked at here; the caller compares them separately.
  const BigInt difference = testing::compare(a, b) >= 0 ? testing::sub(a, b) : testing::sub(b, a);
  // The bound multiplied through by 2^59: difference <= unit + a / 2^59 becomes difference * 2^59
  // <= unit * 2^59 + a, with no division to round.
  const BigInt bound = testing::add(testing::shiftLeft(unit, 59), a);
  if (testing::compare(testing::shiftLeft(difference, 59), bound) <= 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "shown number too far from the value";
}

TEST(RealText, RandomEncodingsOfEveryClass) {
  // The seed is fixed, so each run tries the same encodings and a failure can be repeated.
  std::mt19937_64 random(0x5eed2024u);
  int normals = 0;
  for (int i = 0; i < 120000; ++i) {
    std::uint64_t significand = random();
    // The remainder is at most 32766, so the exponent field of infinities and NaNs arises only in
    // case 5, which sets it outright.
    std::uint16_t exponent = static_cast<std::uint16_t>(random() % 32767u);
    switch (i % 8) {
      case 0:  // normal, anywhere
      case 1:
        exponent = static_cast<std::uint16_t>(1 + random() % 32766u);
        significand |= std::uint64_t{1} << 63;
        break;
      case 2:  // normal, near the system's magnitudes
        // From 16313 to 16452, that is, magnitudes from about 2^-70 to 2^70.
        exponent = static_cast<std::uint16_t>(16383 - 70 + random() % 140u);
        significand |= std::uint64_t{1} << 63;
        break;
      case 3:  // integer bit clear, exponent field in between
        exponent = static_cast<std::uint16_t>(1 + random() % 32766u);
        // Such a number must still give well-formed text with the right sign, but its digits are
        // not compared with a value below.
        significand &= ~(std::uint64_t{1} << 63);
        break;
      case 4:  // zero, denormal, pseudo-denormal
        exponent = 0;
        // A quarter are zero; the rest are shifted by 0 to 63 places to vary the number of leading
        // zero bits. A shift of 0 may leave the integer bit set, which makes a pseudo-denormal.
        significand = (random() % 4 == 0) ? 0 : significand >> (random() % 64);
        break;
      case 5:  // infinity or NaN, sometimes with only low payload bits
        exponent = 32767;
        if (random() % 2 == 0) {
          // Forces the top sixteen bits to 0x8000 and puts random bits below them, so the text
          // must be INF although the payload is usually not zero.
          significand = (std::uint64_t{0x8000} << 48) | (significand >> 16);
        }
        break;
      default:  // any ten bytes
        break;
    }
    // The ten-byte layout: the significand with its lowest byte first, then the sign and exponent
    // word, low byte first. Going through extFromBytes tests that reading too.
    std::array<std::uint8_t, 10> bytes{};
    for (int b = 0; b < 8; ++b) {
      bytes[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(significand >> (8 * b));
    }
    const std::uint16_t word = static_cast<std::uint16_t>(exponent | ((random() & 1u) << 15));
    bytes[8] = static_cast<std::uint8_t>(word);
    bytes[9] = static_cast<std::uint8_t>(word >> 8);
    const Extended value = extFromBytes(bytes);
    ASSERT_EQ(value.significand, significand);
    ASSERT_EQ(value.signExponent, word);

    // Even rounds use 23 and odd ones a width from -10 to 39. The class also follows from i, so
    // zeros and denormals (case 4) always get 23, and infinities and NaNs (case 5) always a random
    // width.
    const auto width =
        static_cast<std::int16_t>(i % 2 == 0 ? 23 : static_cast<int>(random() % 50u) - 10);
    // The expected number of digits, worked out apart from the conversion: 23 gives 15, 9 gives 1
    // and is raised to 2, 39 gives 31 and is cut to 18.
    int n = width - 8;
    n = n < 2 ? 2 : (n > 18 ? 18 : n);
    const FieldText field = formatRealField(value, width);
    const std::string_view text = field.body();
    SCOPED_TRACE(::testing::Message() << std::hex << word << ' ' << significand << std::dec
                                      << " width " << width << " |" << text << "|");

    std::size_t length = static_cast<std::size_t>(n) + 8;
    if (exponent == 32767) {
      const bool infinity = (significand >> 48) == 0x8000u;
      ASSERT_EQ(text, infinity ? (extSign(value) ? "-INF" : "INF") : "NAN");
      // INF, -INF and NAN are not stretched to the digit layout, so the padding is counted from
      // their own length.
      length = text.size();
    } else {
      const Scientific s = parseScientific(text, n);
      ASSERT_TRUE(s.ok) << "malformed";
      // Checked before the classes part, so zeros and denormals must show their sign as well.
      ASSERT_EQ(s.negative, extSign(value));
      if (exponent == 0) {
        ASSERT_TRUE(s.allZero);
        ASSERT_EQ(s.exponent, 0);
      } else if ((significand >> 63) != 0) {
        ++normals;
        // Made only when the integer bit is set and the exponent field is neither 0 nor 32767, the
        // case for which closeToValue scales correctly.
        ASSERT_TRUE(closeToValue(value, s, n));
      }
    }
    // The field is as long as the larger of the width and the text. The comparison is made in int
    // because the width may be negative, and converting that to size_t first would make it huge.
    ASSERT_EQ(field.blanks + text.size(),
              width > static_cast<int>(length) ? static_cast<std::size_t>(width) : length);
  }
  // Cases 0 to 2 alone give 3 * 15000 = 45000 normal numbers, so a lower count would mean that the
  // value check was being passed by.
  EXPECT_GT(normals, 40000);
}

}  // namespace
}  // namespace progonka
