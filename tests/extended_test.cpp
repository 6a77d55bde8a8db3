// The extended arithmetic apart from the x87 comparison: conversions, the
// 10-byte layout, rounding to an integral value, comparisons, the shared
// round-and-pack routine and the stop on an unmasked exception.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "base/host.h"
#include "base/stop.h"
#include "extended/extended.h"
#include "extended/extended_internal.h"
#include "extended/fpenv.h"
#include "test_support.h"

namespace progonka {
namespace {

// Checks results bit for bit with `identical` and, in most tests, the exception flags with
// `fpFlags`. The mask and the flags are state that outlives a single operation, so both fixtures
// mask everything and clear the flags before a test body runs; what is read afterwards was raised
// by that body. Tables of cases feed the parameterised tests. The tests of a stop unmask
// exceptions in a child process instead, because a stop ends the process, and judge it by exit
// status and by the address in its report.
constexpr std::uint64_t kTop = 0x8000000000000000u;
// The sign shares a 16-bit word with the biased exponent, so it is combined by OR: `kNegative |
// (0x3FFF + 31)` is the word of -2^31, and `{0, kNegative}` is minus zero.
constexpr std::uint16_t kNegative = 0x8000u;

using testing::identical;

class ExtendedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With everything masked, an exceptional operand gives a default result and a flag instead of
    // ending the test program.
    fpSetMask(kFpAll);
    fpClearFlags();
  }
};

// Worked case: 30 is 1.875 * 2^4, so the significand is F000000000000000 (1.875 with the leading
// bit explicit) and the word is 8000 + 3FFF + 4 = C003 for -30. The minimum is listed because its
// magnitude, 2^31, does not fit an int32: a conversion that negated within 32 bits would overflow.
TEST_F(ExtendedTest, Int32ConvertsExactly) {
  struct Case {
    std::int32_t value;
    Extended expected;
  };
  // value = significand * 2^(exponent - 16383 - 63)
  const std::array<Case, 9> cases{{
      {0, {0, 0}},
      {1, {kTop, 0x3FFF}},
      {-1, {kTop, 0xBFFF}},
      {2, {kTop, 0x4000}},
      {3, {0xC000000000000000u, 0x4000}},
      {-30, {0xF000000000000000u, 0xC003}},
      {std::numeric_limits<std::int32_t>::max(), {0xFFFFFFFE00000000u, 0x3FFF + 30}},
      {std::numeric_limits<std::int32_t>::min(), {kTop, kNegative | (0x3FFF + 31)}},
      {std::numeric_limits<std::int32_t>::min() + 1,
       {0xFFFFFFFE00000000u, kNegative | (0x3FFF + 30)}},
  }};
  for (const Case& c : cases) {
    EXPECT_TRUE(identical(c.expected, extFromInt32(c.value))) << c.value;
  }
  EXPECT_TRUE(identical({0xFFFE000000000000u, 0xC00D}, extFromInt16(-32767)));
  // A 32-bit integer always fits the 64-bit significand, so not even the inexact flag may appear.
  EXPECT_EQ(fpFlags(), 0);
}

TEST_F(ExtendedTest, Int32RoundTripsThroughUint64) {
  // The fixed seed repeats the same sequence on each run, so a failing value can be reproduced.
  std::mt19937 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    const auto value = static_cast<std::int32_t>(rng());
    const Extended e = extFromInt32(value);
    // Widened first, because negating the smallest int32 in 32 bits would overflow. The magnitude
    // and the sign are then checked separately, since the unsigned result can carry only the
    // magnitude.
    const std::int64_t wide = value;
    EXPECT_EQ(extToUint64(extAbs(e)), static_cast<std::uint64_t>(wide < 0 ? -wide : wide));
    EXPECT_EQ(extSign(e), value < 0);
  }
}

// The integer is the significand shifted right by 63 less the unbiased exponent. For 12345,
// C0E4000000000000 with exponent 13 is shifted by 50; at exponent 63 the shift is 0 and the
// significand is the integer itself, up to 2^64 - 1.
TEST_F(ExtendedTest, ToUint64OfIntegralValues) {
  struct Case {
    Extended value;
    std::uint64_t expected;
  };
  const std::array<Case, 6> cases{{
      {{0, 0}, 0},
      {{kTop, 0x3FFF}, 1},
      {{0xC0E4000000000000u, 0x3FFF + 13}, 12345},
      {{kTop, 0x3FFF + 63}, kTop},
      {{~std::uint64_t{0}, 0x3FFF + 63}, ~std::uint64_t{0}},
      {{0xFFFFFFFFFFFFFFFEu, 0x3FFF + 62}, 0x7FFFFFFFFFFFFFFFu},
  }};
  for (const Case& c : cases) {
    EXPECT_EQ(extToUint64(c.value), c.expected);
  }
}

TEST_F(ExtendedTest, BytesFollowTheStoredLayout) {
  // 1.0: significand 8000000000000000 little-endian, then 3FFF.
  const std::array<std::uint8_t, 10> one{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(extToBytes(extFromInt32(1)), one);
  EXPECT_TRUE(identical(extFromInt32(1), extFromBytes(one)));
  const std::array<std::uint8_t, 10> mixed{0x01, 0x23, 0x45, 0x67, 0x89,
                                           0xAB, 0xCD, 0xEF, 0x34, 0x92};
  // Ten different bytes show up any exchanged pair, which 1.0 with its run of zeros would not. The
  // last two, 34 and 92, form the word 9234, so the sign bit is set as well.
  EXPECT_TRUE(identical({0xEFCDAB8967452301u, 0x9234}, extFromBytes(mixed)));
  EXPECT_EQ(extToBytes(extFromBytes(mixed)), mixed);
}

// A table of cases run with every exception masked and the flags clear.
template <typename Case>
class ExtendedCases : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    fpSetMask(kFpAll);
    fpClearFlags();
  }
};

constexpr Extended kHalf{kTop, 0x3FFE};
constexpr Extended kOne{kTop, 0x3FFF};
// The negative quiet NaN expected where an invalid operation has no NaN operand to pass on, as for
// an unnormal or for infinity - infinity.
constexpr Extended kIndefinite{0xC000000000000000u, 0xFFFF};

struct RoundCase {
  const char* name;
  Extended value;
  Extended expected;
  std::uint8_t flags;
};

class RoundToIntegral : public ExtendedCases<RoundCase> {};

// An exact half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while the next value
// above 0.5 already gives 1. The flags are compared too, so an operand that is integral already
// must not raise inexact.
TEST_P(RoundToIntegral, TiesToEven) {
  const RoundCase& c = GetParam();
  EXPECT_TRUE(identical(c.expected, extRoundToIntegral(c.value)));
  EXPECT_EQ(fpFlags(), c.flags);
}

// Near 2^63 the significand still has one fraction bit. All ones at exponent 62 is 2^63 - 0.5,
// halfway between the odd 2^63 - 1 and 2^63, so it rounds up and carries into the exponent.
// FFFFFFFFFFFFFFFD there is 2^63 - 1.5 and goes down to the even 2^63 - 2. A signalling NaN keeps
// its payload and gains the quiet bit, 62.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoundToIntegral,
    ::testing::Values(
        RoundCase{"HalfToZero", kHalf, {0, 0}, kFpInexact},
        RoundCase{"MinusHalfToMinusZero", extNeg(kHalf), {0, kNegative}, kFpInexact},
        RoundCase{"JustAboveHalfToOne", {0x8000000000000001u, 0x3FFE}, kOne, kFpInexact},
        RoundCase{"OneAndAHalfToTwo", {0xC000000000000000u, 0x3FFF}, {kTop, 0x4000}, kFpInexact},
        RoundCase{"TwoAndAHalfToTwo", {0xA000000000000000u, 0x4000}, {kTop, 0x4000}, kFpInexact},
        RoundCase{"MinusTwoAndAHalfToMinusTwo",
                  {0xA000000000000000u, 0xC000},
                  {kTop, 0xC000},
                  kFpInexact},
        RoundCase{"ThreeAndAHalfToFour", {0xE000000000000000u, 0x4000}, {kTop, 0x4001}, kFpInexact},
        RoundCase{"PointFourToZero", {0xCCCCCCCCCCCCCCCDu, 0x3FFD}, {0, 0}, kFpInexact},
        RoundCase{"TwoToThe63MinusHalf",
                  {0xFFFFFFFFFFFFFFFFu, 0x3FFF + 62},
                  {kTop, 0x3FFF + 63},
                  kFpInexact},
        RoundCase{"OddHalfBelowTwoToThe63",
                  {0xFFFFFFFFFFFFFFFDu, 0x3FFF + 62},
                  {0xFFFFFFFFFFFFFFFCu, 0x3FFF + 62},
                  kFpInexact},
        RoundCase{"LargestIntegral",
                  {0xFFFFFFFFFFFFFFFFu, 0x3FFF + 63},
                  {0xFFFFFFFFFFFFFFFFu, 0x3FFF + 63},
                  0},
        RoundCase{"Denormal", {12345, 0}, {0, 0}, kFpInexact},
        RoundCase{"MinusZero", {0, kNegative}, {0, kNegative}, 0},
        RoundCase{"MinusInfinity", {kTop, 0xFFFF}, {kTop, 0xFFFF}, 0},
        RoundCase{"SignallingNaN",
                  {0x8000000000000001u, 0x7FFF},
                  {0xC000000000000001u, 0x7FFF},
                  kFpInvalid},
        RoundCase{"Unnormal", {0x4000000000000000u, 0x4000}, kIndefinite, kFpInvalid}),
    testing::caseName<RoundCase>);

constexpr Extended kTwo{kTop, 0x4000};
// The smallest normal number: exponent field 1 with the leading bit set. Field 0 has the same
// scale as field 1, which is why the next constant has the same value in a different encoding.
constexpr Extended kMinNormal{kTop, 1};
constexpr Extended kPseudoDenormal{kTop, 0};  // the same value as kMinNormal
// The largest denormal, one unit of the last place below `kMinNormal`.
constexpr Extended kDenormal{0x7FFFFFFFFFFFFFFFu, 0};
constexpr Extended kInfinity{kTop, 0x7FFF};
constexpr Extended kQuiet{0xC000000000000000u, 0x7FFF};
constexpr Extended kSignalling{0x8000000000000001u, 0x7FFF};
// A nonzero exponent field with the leading bit clear. Read as a number it would be 0.5 * 2 = 1,
// yet it counts as an invalid operand, so comparing it with `kOne` must not give equal.
constexpr Extended kUnnormal{0x4000000000000000u, 0x4000};

// The three answers are listed separately because none follows from negating another: with a NaN
// on either side all three are false.
struct CompareCase {
  const char* name;
  Extended a;
  Extended b;
  bool equal;
  bool less;
  bool lessEqual;
  std::uint8_t flags;
};

class Comparisons : public ExtendedCases<CompareCase> {};

TEST_P(Comparisons, OrderValuesAndLeaveNaNsUnordered) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(extEqual(c.a, c.b), c.equal);
  EXPECT_EQ(extLess(c.a, c.b), c.less);
  EXPECT_EQ(extLessEqual(c.a, c.b), c.lessEqual);
  // The flags have accumulated over the three comparisons, so an expected 0 means that none of
  // them raised anything, as with two quiet NaNs.
  EXPECT_EQ(fpFlags(), c.flags);
}

// Comparing bits alone would fail here: negative values order against their magnitudes, the two
// zeros are equal with different signs, and a pseudo-denormal equals the smallest normal number.
INSTANTIATE_TEST_SUITE_P(
    Cases, Comparisons,
    ::testing::Values(
        CompareCase{"OneTwo", kOne, kTwo, false, true, true, 0},
        CompareCase{"TwoOne", kTwo, kOne, false, false, false, 0},
        CompareCase{"OneOne", kOne, kOne, true, false, true, 0},
        CompareCase{"MinusTwoMinusOne", extNeg(kTwo), extNeg(kOne), false, true, true, 0},
        CompareCase{"PlusZeroMinusZero", {0, 0}, {0, kNegative}, true, false, true, 0},
        CompareCase{"DenormalMinNormal", kDenormal, kMinNormal, false, true, true, 0},
        CompareCase{"PseudoDenormalMinNormal", kPseudoDenormal, kMinNormal, true, false, true, 0},
        CompareCase{"MinusInfinityMinusTwo", extNeg(kInfinity), extNeg(kTwo), false, true, true, 0},
        CompareCase{"MinusZeroDenormal", {0, kNegative}, kDenormal, false, true, true, 0},
        CompareCase{"QuietQuiet", kQuiet, kQuiet, false, false, false, 0},
        CompareCase{"OneSignalling", kOne, kSignalling, false, false, false, kFpInvalid},
        CompareCase{"UnnormalOne", kUnnormal, kOne, false, false, false, kFpInvalid}),
    testing::caseName<CompareCase>);

// An unnormal counts as a NaN although its exponent field is not the largest. Infinity shares that
// largest field with the NaNs and is told apart by the zero bits below its leading bit; a
// denormal's clear leading bit is valid because its field is 0.
TEST_F(ExtendedTest, NaNsByEncoding) {
  EXPECT_TRUE(extIsNaN(kQuiet));
  EXPECT_TRUE(extIsNaN(kSignalling));
  EXPECT_TRUE(extIsNaN(kUnnormal));
  EXPECT_FALSE(extIsNaN(kInfinity));
  EXPECT_FALSE(extIsNaN(kDenormal));
}

// Rounding this significand up carries out of 64 bits, so the result becomes `kTop` with the
// exponent one higher.
constexpr std::uint64_t kOnes = ~std::uint64_t{0};

struct PackCase {
  const char* name;
  // Biased, but not limited to the field's range: zero and below lead to denormals, and 32767 and
  // above to overflow.
  std::int32_t exponent;
  std::uint64_t high;
  // The bits below the 64 that are kept. `kTop` here is exactly half a unit of the last place, a
  // tie.
  std::uint64_t low;
  Extended expected;
  std::uint8_t flags;
};

class RoundPack : public ExtendedCases<PackCase> {};

TEST_P(RoundPack, HandlesTheEndsOfTheRange) {
  const PackCase& c = GetParam();
  EXPECT_TRUE(identical(
      c.expected, detail::roundPackExtended(detail::Exact{c.high, c.low, c.exponent, 0}, nullptr)));
  EXPECT_EQ(fpFlags(), c.flags);
}

// A denormal is made by shifting right by 1 - exponent. At -62 the shift is 63 and leaves 1, the
// smallest denormal; at -63 it is 64 and leaves exactly half of that, which ties to zero. An exact
// denormal raises no underflow, as the flag needs a loss of precision too. In the last case
// rounding carries up to the smallest normal number, so the result is inexact but not tiny.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoundPack,
    ::testing::Values(
        PackCase{"TieEvenStays", 0x3FFF, kTop, kTop, {kTop, 0x3FFF}, kFpInexact},
        PackCase{"TieOddRoundsUp", 0x3FFF, kTop + 1, kTop, {kTop + 2, 0x3FFF}, kFpInexact},
        PackCase{"CarryIntoTheExponent", 0x3FFF, kOnes, kTop, {kTop, 0x4000}, kFpInexact},
        PackCase{
            "RoundsUpToOverflow", 32766, kOnes, kTop, {kTop, 0x7FFF}, kFpOverflow | kFpInexact},
        PackCase{"Overflow", 32767, kTop, 0, {kTop, 0x7FFF}, kFpOverflow | kFpInexact},
        PackCase{"ExactDenormal", 0, kTop, 0, {0x4000000000000000u, 0}, 0},
        PackCase{"SmallestDenormal", -62, kTop, 0, {1, 0}, 0},
        PackCase{
            "HalfOfSmallestDenormalTiesToZero", -63, kTop, 0, {0, 0}, kFpUnderflow | kFpInexact},
        PackCase{"NotTinyAfterRounding", 0, kOnes, kTop, {kTop, 1}, kFpInexact}),
    testing::caseName<PackCase>);

// A zero significand has no leading bit to scale, so the exponent, 5 here, must have no effect and
// only the sign survives.
TEST_F(ExtendedTest, RoundPackOfZeroKeepsTheSign) {
  EXPECT_TRUE(identical({0, kNegative},
                        detail::roundPackExtended(detail::Exact{0, 0, 5, kNegative}, nullptr)));
  EXPECT_EQ(fpFlags(), 0);
}

// In round to nearest, equal operands subtract to plus zero, and zeros of unlike sign add to plus
// zero; minus zero comes from a sum only when both terms are minus zero. `minusZero - plusZero` is
// such a sum. Products and quotients take the exclusive or of the signs.
TEST_F(ExtendedTest, SignsOfZeroResults) {
  const Extended plusZero{0, 0};
  const Extended minusZero{0, kNegative};
  const Extended three = extFromInt32(3);
  EXPECT_TRUE(identical(plusZero, three - three));
  EXPECT_TRUE(identical(plusZero, minusZero + plusZero));
  EXPECT_TRUE(identical(minusZero, minusZero + minusZero));
  EXPECT_TRUE(identical(minusZero, minusZero - plusZero));
  EXPECT_TRUE(identical(minusZero, extNeg(three) * plusZero));
  EXPECT_TRUE(identical(minusZero, plusZero / extNeg(three)));
  EXPECT_EQ(fpFlags(), 0);
}

// The neighbour of one from below. The spacing is 2^-64 on this side of one and 2^-63 on the
// other, so the right rounding depends on the side on which the exact difference falls.
constexpr Extended kAllOnesBelowOne{~std::uint64_t{0}, 0x3FFE};  // 1 - 2^-64

struct DifferenceCase {
  const char* name;
  Extended a;
  Extended b;
  Extended expected;
  std::uint8_t flags;
};

class DifferencesNearOne : public ExtendedCases<DifferenceCase> {};

TEST_P(DifferencesNearOne, RoundOnce) {
  const DifferenceCase& c = GetParam();
  EXPECT_TRUE(identical(c.expected, c.a - c.b));
  // Read before the two other forms run, so these are the flags of `a - b` alone.
  EXPECT_EQ(fpFlags(), c.flags);
  fpClearFlags();
  // Rounding to nearest is symmetric in the sign, so swapping the operands gives the exact
  // negation. This holds only for nonzero differences: a case with equal operands would give plus
  // zero both ways and fail here.
  EXPECT_TRUE(identical(extNeg(c.expected), c.b - c.a));
  EXPECT_TRUE(identical(c.expected, c.a + extNeg(c.b)));
}

// One less 2^-65 lies halfway between 1 - 2^-64 and 1, and the even one is 1. Taking away 1.5 *
// 2^-65, which is 0.75 of the spacing below one, must give 1 - 2^-64; rounding first on the 2^-63
// grid above one would see only 0.375 of a unit and wrongly return 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DifferencesNearOne,
    ::testing::Values(
        DifferenceCase{"TwoToTheMinus64Exact", kOne, kAllOnesBelowOne, {kTop, 0x3FFF - 64}, 0},
        DifferenceCase{"TwoToTheMinus63Exact", {kTop + 1, 0x3FFF}, kOne, {kTop, 0x3FFF - 63}, 0},
        DifferenceCase{"OneAndAHalfMinusThreeQuarters",
                       {0xC000000000000000u, 0x3FFF},
                       {0xC000000000000000u, 0x3FFE},
                       {0xC000000000000000u, 0x3FFE},
                       0},
        DifferenceCase{"TieToEvenOne", kOne, {kTop, 0x3FFF - 65}, kOne, kFpInexact},
        DifferenceCase{"OneMinusOneAndAHalfTimesTwoToTheMinus65",
                       kOne,
                       {0xC000000000000000u, 0x3FFF - 65},
                       kAllOnesBelowOne,
                       kFpInexact}),
    testing::caseName<DifferenceCase>);

TEST_F(ExtendedTest, MaskedExceptionsGiveTheirDefaultResults) {
  const Extended one = extFromInt32(1);
  const Extended zero{0, 0};
  const Extended infinity{kTop, 0x7FFF};
  const Extended largest{~std::uint64_t{0}, 0x7FFE};
  EXPECT_TRUE(identical(infinity, one / zero));
  EXPECT_EQ(fpFlags(), kFpDivideByZero);
  // Flags stay set until cleared, so without this the next check would still see the division by
  // zero.
  fpClearFlags();
  EXPECT_TRUE(identical({0xC000000000000000u, 0xFFFF}, infinity - infinity));
  EXPECT_EQ(fpFlags(), kFpInvalid);
  fpClearFlags();
  EXPECT_TRUE(identical(infinity, largest * extFromInt32(2)));
  EXPECT_EQ(fpFlags(), kFpOverflow | kFpInexact);
}

// Underflow and inexact never stop the program, even when unmasked.
TEST_F(ExtendedTest, UnderflowAndInexactDoNotStop) {
  fpSetMask(0);
  // The smallest normal number, 2^-16382. Its square, 2^-32764, is far below the smallest
  // denormal, 2^-16445, so the result is zero with both flags.
  const Extended tiny{kTop, 1};
  EXPECT_TRUE(identical({0, 0}, tiny * tiny));
  EXPECT_EQ(fpFlags(), kFpUnderflow | kFpInexact);
  fpSetMask(kFpAll);
}

// A build without death tests (no fork: WebAssembly) leaves these out.
#if GTEST_HAS_DEATH_TEST
using ExtendedDeathTest = ExtendedTest;

// The mask is changed inside the `EXPECT_EXIT` statements, which run in a child process, so this
// process keeps everything masked. Using `r` in the exit status makes the result needed, and a
// return from the operation ends with 1 or 2, which matches none of the expected codes.
TEST_F(ExtendedDeathTest, UnmaskedExceptionsStopWithTheirCodes) {
#if !defined(PROGONKA_EMULATED)
  // This style starts the test program afresh for the child and runs it up to the statement,
  // instead of continuing straight from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
  // A set bit masks its exception, so clearing three bits unmasks just those three; underflow and
  // inexact stay masked.
  const std::uint8_t unmasked = kFpAll & ~(kFpInvalid | kFpDivideByZero | kFpOverflow);
  const Extended one = extFromInt32(1);
  const Extended zero{0, 0};
  const Extended infinity{kTop, 0x7FFF};
  const Extended largest{~std::uint64_t{0}, 0x7FFE};
  EXPECT_EXIT(
      {
        fpSetMask(unmasked);
        const Extended r = one / zero;
        std::exit(r.signExponent == 0 ? 1 : 2);
      },
      ::testing::ExitedWithCode(200), "");
  EXPECT_EXIT(
      {
        fpSetMask(unmasked);
        const Extended r = infinity - infinity;
        std::exit(r.signExponent == 0 ? 1 : 2);
      },
      ::testing::ExitedWithCode(207), "");
  EXPECT_EXIT(
      {
        fpSetMask(unmasked);
        const Extended r = largest * largest;
        std::exit(r.signExponent == 0 ? 1 : 2);
      },
      ::testing::ExitedWithCode(205), "");
  EXPECT_EXIT(
      {
        fpSetMask(unmasked);
        std::exit(extLess(one, Extended{0x8000000000000001u, 0x7FFF}) ? 1 : 2);
      },
      ::testing::ExitedWithCode(207), "");
}
#endif

// The operation in tail position: its stop must still report a place in
// this function, not in its caller. The function has a section of its own,
// whose bounds the linker provides (an ELF linker: not on Windows, nor in
// WebAssembly).
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
extern "C" const char __start_progonka_place_probe[];  // NOLINT(bugprone-reserved-identifier)
// The linker forms both symbols from the section's name, which must therefore be a valid C
// identifier. Renaming the section means changing both symbols and the attribute of each probe
// function together.
extern "C" const char __stop_progonka_place_probe[];   // NOLINT(bugprone-reserved-identifier)

// Inlined into another function, the division would leave the section and its reported place would
// fall outside the bounds, hence `noinline`.
[[gnu::noinline, gnu::section("progonka_place_probe")]] Extended divideInTailPosition(Extended a,
                                                                                      Extended b) {
  // If this became a plain jump to the operator, the return address found there would be that of
  // this function's caller, outside the section.
  return a / b;
}

// Normal operands whose result overflows: rounded out of line.
[[gnu::noinline, gnu::section("progonka_place_probe")]] Extended multiplyInTailPosition(
    Extended a, Extended b) {
  return a * b;
}

[[gnu::noinline, gnu::section("progonka_place_probe")]] Extended addInTailPosition(Extended a,
                                                                                   Extended b) {
  return a + b;
}

// (a * b) + a: the product's overflow comes from the product's own path; the
// sum's, where the product stays below the largest exponent, from the sum
// of the product's parts.
[[gnu::noinline, gnu::section("progonka_place_probe")]] Extended mulThenAddInTailPosition(
    Extended a, Extended b) {
  // With b = 2 the product of the largest number already overflows. With b = 0.5 the product fits,
  // and adding a makes 1.5 times the largest number, so only the sum overflows.
  return extMulThenAdd(a, b, a);
}

struct FailingOperation {
  const char* name;
  Extended (*operation)(Extended, Extended);
  Extended a;
  Extended b;
  // The exceptions to unmask, as flag bits; they are removed from `kFpAll` in the child.
  std::uint8_t unmasked;
  int code;
};

// Runs the operation with its exception unmasked in a child process and
// returns its report; its exit status goes to `status`.
std::string reportOfFailing(const FailingOperation& failing, int& status) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    // `status` is left as the caller set it. The caller starts it at 0, which reads as a normal
    // exit with code 0, so the check of the code fails and the returned text shows why.
    return "no pipe";
  }
  const pid_t child = fork();
  if (child == 0) {
    // The stop's report goes to standard output, which now leads into the pipe.
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    fpSetMask(kFpAll & ~failing.unmasked);
    const Extended r = failing.operation(failing.a, failing.b);
    // Reached only if the operation returned; 1 and 2 are not codes a case expects. `_exit` skips
    // the exit handlers and the buffered output that the child inherited from the test program.
    _exit(r.signExponent == 0 ? 1 : 2);
  }
  // Must come before the reading loop: while this process holds a write end open, `read` would
  // wait for more instead of returning 0 once the child has ended.
  close(pipeEnds[1]);
  std::string report;
  char buffer[64];
  ssize_t count = 0;
  // The pipe is emptied before `waitpid`, so a child cannot be stuck writing to a full pipe while
  // its parent waits for it to end. A read may return part of the report, hence the appending.
  while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
    report.append(buffer, static_cast<std::size_t>(count));
  }
  close(pipeEnds[0]);
  waitpid(child, &status, 0);
  return report;
}

TEST_F(ExtendedTest, StopReportsThePlaceInTheCallingCode) {
  const Extended largest{~std::uint64_t{0}, 0x7FFE};
  const std::array<FailingOperation, 5> failing{{
      {"divide by zero", divideInTailPosition, extFromInt32(1), Extended{0, 0}, kFpDivideByZero,
       200},
      {"product overflows", multiplyInTailPosition, largest, extFromInt32(2), kFpOverflow, 205},
      {"sum overflows", addInTailPosition, largest, largest, kFpOverflow, 205},
      {"product then sum: the product overflows", mulThenAddInTailPosition, largest,
       extFromInt32(2), kFpOverflow, 205},
      {"product then sum: the sum overflows", mulThenAddInTailPosition, largest,
       Extended{0x8000000000000000u, 0x3FFE}, kFpOverflow, 205},
  }};
  // Offsets within the program's image, the form in which the report gives its place, so the
  // comparison holds wherever the image is loaded. They are cut to 32 bits because the report has
  // eight hexadecimal digits.
  const auto start = static_cast<std::uint32_t>(hostImageOffset(__start_progonka_place_probe));
  const auto end = static_cast<std::uint32_t>(hostImageOffset(__stop_progonka_place_probe));
  for (const FailingOperation& f : failing) {
    int status = 0;
    const std::string report = reportOfFailing(f, status);
    ASSERT_TRUE(WIFEXITED(status)) << f.name;
    EXPECT_EQ(WEXITSTATUS(status), f.code) << f.name;
    // An assertion, not an expectation, because the fixed positions used below, and the conversion
    // of the digits, rely on this exact length.
    ASSERT_EQ(report.size(), std::string_view{"Runtime error 200 at 0000:0000.\r\n"}.size())
        << f.name << ": " << report;
    EXPECT_EQ(report.substr(0, 21), "Runtime error " + std::to_string(f.code) + " at ") << f.name;
    // The text up to and including "at " has 21 characters, the first four digits follow, and the
    // colon is at 25. For example, 0001:2A3C becomes 00012A3C, the offset 12A3C.
    const std::string digits = report.substr(21, 4) + report.substr(26, 4);
    const auto place = static_cast<std::uintptr_t>(std::stoul(digits, nullptr, 16));
    // Strictly above the start, as a return address comes after the call it belongs to. The bounds
    // enclose all the probe functions, so this shows that the place is in the section, not in
    // which of them.
    EXPECT_GT(place, start) << f.name << ": " << report;
    EXPECT_LT(place, end) << f.name << ": " << report;
  }
}
#endif

}  // namespace
}  // namespace progonka
