// The extended arithmetic apart from the x87 comparison: conversions, the
// 10-byte layout, rounding to an integral value, comparisons, the shared
// round-and-pack routine and the stop on an unmasked exception.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "base/stop.h"
#include "extended/extended.h"
#include "extended/extended_internal.h"
#include "extended/fpenv.h"
#include "test_support.h"

namespace progonka {
namespace {

constexpr std::uint64_t kTop = 0x8000000000000000u;
constexpr std::uint16_t kNegative = 0x8000u;

using testing::identical;

class ExtendedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fpSetMask(kFpAll);
    fpClearFlags();
  }
};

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
  EXPECT_EQ(fpFlags(), 0);
}

TEST_F(ExtendedTest, Int32RoundTripsThroughUint64) {
  std::mt19937 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    const auto value = static_cast<std::int32_t>(rng());
    const Extended e = extFromInt32(value);
    const std::int64_t wide = value;
    EXPECT_EQ(extToUint64(extAbs(e)), static_cast<std::uint64_t>(wide < 0 ? -wide : wide));
    EXPECT_EQ(extSign(e), value < 0);
  }
}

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
  EXPECT_TRUE(identical({0xEFCDAB8967452301u, 0x9234}, extFromBytes(mixed)));
  EXPECT_EQ(extToBytes(extFromBytes(mixed)), mixed);
}

TEST_F(ExtendedTest, RoundToIntegralTiesToEven) {
  struct Case {
    Extended value;
    Extended expected;
    std::uint8_t flags;
  };
  const Extended half{kTop, 0x3FFE};
  const Extended indefinite{0xC000000000000000u, 0xFFFF};
  const std::array<Case, 16> cases{{
      {half, {0, 0}, kFpInexact},                                             // 0.5 -> 0
      {extNeg(half), {0, kNegative}, kFpInexact},                             // -0.5 -> -0
      {{0x8000000000000001u, 0x3FFE}, {kTop, 0x3FFF}, kFpInexact},            // just above 0.5 -> 1
      {{0xC000000000000000u, 0x3FFF}, {kTop, 0x4000}, kFpInexact},            // 1.5 -> 2
      {{0xA000000000000000u, 0x4000}, {kTop, 0x4000}, kFpInexact},            // 2.5 -> 2
      {{0xA000000000000000u, 0xC000}, {kTop, 0xC000}, kFpInexact},            // -2.5 -> -2
      {{0xE000000000000000u, 0x4000}, {kTop, 0x4001}, kFpInexact},            // 3.5 -> 4
      {{0xCCCCCCCCCCCCCCCDu, 0x3FFD}, {0, 0}, kFpInexact},                    // 0.4 -> 0
      {{0xFFFFFFFFFFFFFFFFu, 0x3FFF + 62}, {kTop, 0x3FFF + 63}, kFpInexact},  // 2^63 - 1/2
      {{0xFFFFFFFFFFFFFFFDu, 0x3FFF + 62}, {0xFFFFFFFFFFFFFFFCu, 0x3FFF + 62}, kFpInexact},
      {{0xFFFFFFFFFFFFFFFFu, 0x3FFF + 63}, {0xFFFFFFFFFFFFFFFFu, 0x3FFF + 63}, 0},
      {{12345, 0}, {0, 0}, kFpInexact},  // denormal
      {{0, kNegative}, {0, kNegative}, 0},
      {{kTop, 0xFFFF}, {kTop, 0xFFFF}, 0},                                         // -infinity
      {{0x8000000000000001u, 0x7FFF}, {0xC000000000000001u, 0x7FFF}, kFpInvalid},  // SNaN
      {{0x4000000000000000u, 0x4000}, indefinite, kFpInvalid},                     // unnormal
  }};
  for (const Case& c : cases) {
    fpClearFlags();
    EXPECT_TRUE(identical(c.expected, extRoundToIntegral(c.value)))
        << std::hex << c.value.signExponent << ":" << c.value.significand;
    EXPECT_EQ(fpFlags(), c.flags) << std::hex << c.value.signExponent << ":" << c.value.significand;
  }
}

TEST_F(ExtendedTest, ComparisonsOrderValuesAndLeaveNaNsUnordered) {
  const Extended one = extFromInt32(1);
  const Extended two = extFromInt32(2);
  const Extended minNormal{kTop, 1};
  const Extended pseudoDenormal{kTop, 0};  // the same value as minNormal
  const Extended denormal{0x7FFFFFFFFFFFFFFFu, 0};
  const Extended infinity{kTop, 0x7FFF};
  const Extended quiet{0xC000000000000000u, 0x7FFF};
  const Extended signalling{0x8000000000000001u, 0x7FFF};
  const Extended unnormal{0x4000000000000000u, 0x4000};
  struct Case {
    Extended a;
    Extended b;
    bool equal;
    bool less;
    bool lessEqual;
    std::uint8_t flags;
  };
  const std::array<Case, 12> cases{{
      {one, two, false, true, true, 0},
      {two, one, false, false, false, 0},
      {one, one, true, false, true, 0},
      {extNeg(two), extNeg(one), false, true, true, 0},
      {{0, 0}, {0, kNegative}, true, false, true, 0},
      {denormal, minNormal, false, true, true, 0},
      {pseudoDenormal, minNormal, true, false, true, 0},
      {extNeg(infinity), extNeg(two), false, true, true, 0},
      {{0, kNegative}, denormal, false, true, true, 0},
      {quiet, quiet, false, false, false, 0},
      {one, signalling, false, false, false, kFpInvalid},
      {unnormal, one, false, false, false, kFpInvalid},
  }};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    fpClearFlags();
    EXPECT_EQ(extEqual(c.a, c.b), c.equal) << "case " << i;
    EXPECT_EQ(extLess(c.a, c.b), c.less) << "case " << i;
    EXPECT_EQ(extLessEqual(c.a, c.b), c.lessEqual) << "case " << i;
    EXPECT_EQ(fpFlags(), c.flags) << "case " << i;
  }
  EXPECT_TRUE(extIsNaN(quiet));
  EXPECT_TRUE(extIsNaN(signalling));
  EXPECT_TRUE(extIsNaN(unnormal));
  EXPECT_FALSE(extIsNaN(infinity));
  EXPECT_FALSE(extIsNaN(denormal));
}

TEST_F(ExtendedTest, RoundPackHandlesTheEndsOfTheRange) {
  struct Case {
    std::int32_t exponent;
    std::uint64_t high;
    std::uint64_t low;
    Extended expected;
    std::uint8_t flags;
  };
  const std::uint64_t ones = ~std::uint64_t{0};
  const std::array<Case, 9> cases{{
      {0x3FFF, kTop, kTop, {kTop, 0x3FFF}, kFpInexact},               // tie, even stays
      {0x3FFF, kTop + 1, kTop, {kTop + 2, 0x3FFF}, kFpInexact},       // tie, odd rounds up
      {0x3FFF, ones, kTop, {kTop, 0x4000}, kFpInexact},               // carry into the exponent
      {32766, ones, kTop, {kTop, 0x7FFF}, kFpOverflow | kFpInexact},  // rounds up to overflow
      {32767, kTop, 0, {kTop, 0x7FFF}, kFpOverflow | kFpInexact},
      {0, kTop, 0, {0x4000000000000000u, 0}, 0},          // exact denormal
      {-62, kTop, 0, {1, 0}, 0},                          // smallest denormal
      {-63, kTop, 0, {0, 0}, kFpUnderflow | kFpInexact},  // half of it: tie to 0
      {0, ones, kTop, {kTop, 1}, kFpInexact},             // not tiny after rounding
  }};
  for (const Case& c : cases) {
    fpClearFlags();
    EXPECT_TRUE(
        identical(c.expected, detail::roundPackExtended(false, c.exponent, c.high, c.low, nullptr)))
        << c.exponent;
    EXPECT_EQ(fpFlags(), c.flags) << c.exponent;
  }
  fpClearFlags();
  EXPECT_TRUE(identical({0, kNegative}, detail::roundPackExtended(true, 5, 0, 0, nullptr)));
  EXPECT_EQ(fpFlags(), 0);
}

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

TEST_F(ExtendedTest, DifferencesNearOneRoundOnce) {
  struct Case {
    Extended a;
    Extended b;
    Extended expected;
    std::uint8_t flags;
  };
  const Extended one{kTop, 0x3FFF};
  const Extended allOnesBelowOne{~std::uint64_t{0}, 0x3FFE};  // 1 - 2^-64
  const std::array<Case, 5> cases{{
      {one, allOnesBelowOne, {kTop, 0x3FFF - 64}, 0},     // 2^-64, exact
      {{kTop + 1, 0x3FFF}, one, {kTop, 0x3FFF - 63}, 0},  // 2^-63, exact
      {{0xC000000000000000u, 0x3FFF},
       {0xC000000000000000u, 0x3FFE},
       {0xC000000000000000u, 0x3FFE},
       0},                                                                     // 1.5 - 0.75
      {one, {kTop, 0x3FFF - 65}, one, kFpInexact},                             // tie: to even 1
      {one, {0xC000000000000000u, 0x3FFF - 65}, allOnesBelowOne, kFpInexact},  // 1 - 1.5 * 2^-65
  }};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    fpClearFlags();
    EXPECT_TRUE(identical(c.expected, c.a - c.b)) << "case " << i;
    EXPECT_EQ(fpFlags(), c.flags) << "case " << i;
    fpClearFlags();
    EXPECT_TRUE(identical(extNeg(c.expected), c.b - c.a)) << "case " << i;
    EXPECT_TRUE(identical(c.expected, c.a + extNeg(c.b))) << "case " << i;
  }
}

TEST_F(ExtendedTest, MaskedExceptionsGiveTheirDefaultResults) {
  const Extended one = extFromInt32(1);
  const Extended zero{0, 0};
  const Extended infinity{kTop, 0x7FFF};
  const Extended largest{~std::uint64_t{0}, 0x7FFE};
  EXPECT_TRUE(identical(infinity, one / zero));
  EXPECT_EQ(fpFlags(), kFpDivideByZero);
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
  const Extended tiny{kTop, 1};
  EXPECT_TRUE(identical({0, 0}, tiny * tiny));
  EXPECT_EQ(fpFlags(), kFpUnderflow | kFpInexact);
  fpSetMask(kFpAll);
}

using ExtendedDeathTest = ExtendedTest;

TEST_F(ExtendedDeathTest, UnmaskedExceptionsStopWithTheirCodes) {
#if !defined(PROGONKA_EMULATED)
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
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

// The operation in tail position: its stop must still report a place in
// this function, not in its caller. The function has a section of its own,
// whose bounds the linker provides.
extern "C" const char __start_progonka_place_probe[];  // NOLINT(bugprone-reserved-identifier)
extern "C" const char __stop_progonka_place_probe[];   // NOLINT(bugprone-reserved-identifier)

[[gnu::noinline, gnu::section("progonka_place_probe")]] Extended divideInTailPosition(Extended a,
                                                                                      Extended b) {
  return a / b;
}

// Runs divideInTailPosition(1, 0) with division by zero unmasked in a child
// process and returns its report; its exit code goes to `status`.
std::string reportOfFailingDivide(int& status) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    return "no pipe";
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    fpSetMask(kFpAll & ~kFpDivideByZero);
    const Extended r = divideInTailPosition(extFromInt32(1), Extended{0, 0});
    _exit(r.signExponent == 0 ? 1 : 2);
  }
  close(pipeEnds[1]);
  std::string report;
  char buffer[64];
  ssize_t count = 0;
  while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
    report.append(buffer, static_cast<std::size_t>(count));
  }
  close(pipeEnds[0]);
  waitpid(child, &status, 0);
  return report;
}

TEST_F(ExtendedTest, StopReportsThePlaceInTheCallingCode) {
  int status = 0;
  const std::string report = reportOfFailingDivide(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 200);
  ASSERT_EQ(report.size(), std::string_view{"Runtime error 200 at 0000:0000.\r\n"}.size())
      << report;
  EXPECT_EQ(report.substr(0, 21), "Runtime error 200 at ");
  const std::string digits = report.substr(21, 4) + report.substr(26, 4);
  const auto place = static_cast<std::uintptr_t>(std::stoul(digits, nullptr, 16));
  const auto start = static_cast<std::uint32_t>(imageOffset(__start_progonka_place_probe));
  const auto end = static_cast<std::uint32_t>(imageOffset(__stop_progonka_place_probe));
  EXPECT_GT(place, start) << report;
  EXPECT_LT(place, end) << report;
}

}  // namespace
}  // namespace progonka
