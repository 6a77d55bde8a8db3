// The natural exponential: every reference result of tests/data/exp_table.txt
// bit for bit with its flags, each working precision on its own, the values
// that are not finite numbers, the stop on an unmasked fault with its place,
// and the right-hand side of the built-in system.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/host.h"
#include "base/stop.h"
#include "child_process.h"
#include "exact_integer.h"
#include "extended/extended.h"
#include "extended/extended_exp_internal.h"
#include "extended/fpenv.h"
#include "test_support.h"

namespace progonka {
namespace {

using testing::hex;
using testing::readExtended;

struct ExpRow {
  Extended x;
  Extended expected;
  std::uint8_t flags = 0;
};

struct RhsRow {
  int index = 0;
  Extended quotient;
  Extended exponential;
  Extended rhs;
};

struct Table {
  std::vector<ExpRow> exp;
  std::vector<RhsRow> rhs;
};

const Table& table() {
  static const Table loaded = [] {
    Table t;
    std::ifstream file(PROGONKA_TEST_DATA_DIR "/exp_table.txt");
    std::string line;
    while (std::getline(file, line)) {
      std::istringstream in(line);
      std::string kind;
      in >> kind;
      if (kind == "exp") {
        ExpRow row;
        row.x = readExtended(in);
        row.expected = readExtended(in);
        unsigned flags = 0;
        in >> std::hex >> flags;
        row.flags = static_cast<std::uint8_t>(flags);
        t.exp.push_back(row);
      } else if (kind == "rhs") {
        RhsRow row;
        in >> std::dec >> row.index;
        row.quotient = readExtended(in);
        row.exponential = readExtended(in);
        row.rhs = readExtended(in);
        t.rhs.push_back(row);
      }
    }
    return t;
  }();
  return loaded;
}

// Runs f(x) with every exception masked and returns the result and the flags.
template <typename F>
std::pair<Extended, std::uint8_t> masked(F f, Extended x) {
  const FpMaskAllScope scope;
  fpClearFlags();
  const Extended result = f(x);
  return {result, fpFlags()};
}

TEST(ExtExp, ReferenceTableBitForBitWithFlags) {
  const auto& rows = table().exp;
  ASSERT_FALSE(rows.empty()) << "exp_table.txt not read";
  int mismatches = 0;
  for (const ExpRow& row : rows) {
    const auto [result, flags] = masked(extExp, row.x);
    if (!extIdentical(result, row.expected) || flags != row.flags) {
      if (++mismatches <= 20) {
        ADD_FAILURE() << "e^(" << hex(row.x) << ") = " << hex(result) << " flags "
                      << unsigned{flags} << ", expected " << hex(row.expected) << " flags "
                      << unsigned{row.flags};
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// True for the arguments that are computed (the others have known results):
// finite, normal, 2^-80 <= |x| < 2^14.
bool computedArgument(Extended x) {
  const int exponent = extExponent(x);
  return (x.significand >> 63) != 0 && exponent >= kExtendedBias - 80 &&
         exponent < kExtendedBias + 14;
}

// Each working precision alone: when its error bound lets it decide, its
// rounding is the correct one. The 128-bit one defers on few arguments (the
// table's +-j * 2^-64 and +-j * 2^-63), the wider ones on none of the table
// (checked on every row, every 4th and every 16th, for time).
TEST(ExtExp, EachPrecisionDecidesOnlyCorrectRoundings) {
  struct Level {
    std::size_t words;
    std::size_t stride;
    int undecidedAllowed;
  };
  const auto& rows = table().exp;
  for (const Level level : {Level{2, 1, 32}, Level{4, 4, 0}, Level{8, 16, 0}}) {
    int computed = 0;
    int undecided = 0;
    int mismatches = 0;
    for (std::size_t i = 0; i < rows.size(); i += level.stride) {
      const ExpRow& row = rows[i];
      if (!computedArgument(row.x)) {
        continue;
      }
      ++computed;
      const FpMaskAllScope scope;
      const auto result = detail::expAttempt(row.x, level.words, false, nullptr);
      if (!result) {
        ++undecided;
      } else if (!extIdentical(*result, row.expected) && ++mismatches <= 10) {
        ADD_FAILURE() << level.words << " words: e^(" << hex(row.x) << ") = " << hex(*result)
                      << ", expected " << hex(row.expected);
      }
    }
    EXPECT_GT(computed, 0);
    EXPECT_EQ(mismatches, 0) << level.words << " words";
    EXPECT_LE(undecided, level.undecidedAllowed) << level.words << " words";
  }
}

// x = +-j * 2^-64 or +-j * 2^-63 with small j: e^x = 1 + x + x^2/2 + ...
// lies within a few units of 2^-128 of a multiple of 2^-64, so the 128-bit
// attempt must defer and the 256-bit one decide. Expected: above 1 the grid
// is 2^-63, so 1 + j * 2^-64 for odd j is a midpoint and x^2/2 rounds it up;
// below 1 the grid is 2^-64 and 1 - j * 2^-64 is on it.
TEST(ExtExp, NearBoundaryArgumentsGoToTheWiderPrecision) {
  struct Case {
    bool negative;
    std::uint64_t j;
    int power;
    Extended expected;
  };
  constexpr std::uint64_t kOne = std::uint64_t{1} << 63;
  constexpr auto kBelow = static_cast<std::uint16_t>(kExtendedBias - 1);
  const std::array cases{
      Case{false, 1, 64, extFromParts(kOne + 1, kExtendedBias)},
      Case{false, 3, 64, extFromParts(kOne + 2, kExtendedBias)},
      Case{false, 5, 64, extFromParts(kOne + 3, kExtendedBias)},
      Case{false, 1, 63, extFromParts(kOne + 1, kExtendedBias)},
      Case{false, 2, 63, extFromParts(kOne + 2, kExtendedBias)},
      Case{true, 1, 64, extFromParts(0 - std::uint64_t{1}, kBelow)},
      Case{true, 3, 64, extFromParts(0 - std::uint64_t{3}, kBelow)},
      Case{true, 1, 63, extFromParts(0 - std::uint64_t{2}, kBelow)},
  };
  for (const Case& c : cases) {
    const int top = 63 - __builtin_clzll(c.j);
    const Extended x = extFromParts(
        c.j << (63 - top),
        static_cast<std::uint16_t>((c.negative ? 0x8000 : 0) + kExtendedBias + top - c.power));
    SCOPED_TRACE(hex(x));
    const FpMaskAllScope scope;
    EXPECT_FALSE(detail::expAttempt(x, 2, false, nullptr).has_value());
    const auto wider = detail::expAttempt(x, 4, false, nullptr);
    ASSERT_TRUE(wider.has_value());
    EXPECT_EQ(hex(*wider), hex(c.expected));
    EXPECT_EQ(hex(extExp(x)), hex(c.expected));
  }
}

struct NotFiniteCase {
  const char* name;
  Extended x;
  Extended expected;
  std::uint8_t flags;
};

class ExtExpOfNonNumbers : public ::testing::TestWithParam<NotFiniteCase> {};

TEST_P(ExtExpOfNonNumbers, ResultAndFlags) {
  const NotFiniteCase& c = GetParam();
  const auto [result, flags] = masked(extExp, c.x);
  EXPECT_EQ(hex(result), hex(c.expected));
  EXPECT_EQ(flags, c.flags);
}

constexpr Extended kDefaultNaN = extFromParts(0xC000000000000000u, 0xFFFF);

// The values that are not finite numbers, and the zeros.
INSTANTIATE_TEST_SUITE_P(
    ValuesThatAreNotFiniteNumbers, ExtExpOfNonNumbers,
    ::testing::Values(
        NotFiniteCase{"PlusZero", extFromParts(0, 0x0000), extFromParts(1ull << 63, 0x3FFF), 0},
        NotFiniteCase{"MinusZero", extFromParts(0, 0x8000), extFromParts(1ull << 63, 0x3FFF), 0},
        NotFiniteCase{"PlusInfinity", extFromParts(1ull << 63, 0x7FFF),
                      extFromParts(1ull << 63, 0x7FFF), 0},
        NotFiniteCase{"MinusInfinity", extFromParts(1ull << 63, 0xFFFF), extFromParts(0, 0x0000),
                      0},
        NotFiniteCase{"QuietNaN", extFromParts(0xC000000000001234u, 0x7FFF),
                      extFromParts(0xC000000000001234u, 0x7FFF), 0},
        NotFiniteCase{"NegativeQuietNaN", extFromParts(0xE000000000000000u, 0xFFFF),
                      extFromParts(0xE000000000000000u, 0xFFFF), 0},
        NotFiniteCase{"SignallingNaN", extFromParts(0x8000000000001234u, 0x7FFF),
                      extFromParts(0xC000000000001234u, 0x7FFF), kFpInvalid},
        NotFiniteCase{"NegativeSignallingNaN", extFromParts(0x8000000000000001u, 0xFFFF),
                      extFromParts(0xC000000000000001u, 0xFFFF), kFpInvalid},
        NotFiniteCase{"PseudoInfinity", extFromParts(0, 0x7FFF), kDefaultNaN, kFpInvalid},
        NotFiniteCase{"PseudoNaN", extFromParts(0x4000000000000001u, 0x7FFF), kDefaultNaN,
                      kFpInvalid},
        NotFiniteCase{"UnnormalOne", extFromParts(0x4000000000000000u, 0x4000), kDefaultNaN,
                      kFpInvalid},
        NotFiniteCase{"UnnormalWithZeroSignificand", extFromParts(0, 0x3FFF), kDefaultNaN,
                      kFpInvalid}),
    testing::caseName<NotFiniteCase>);

using progonka::testing::ChildResult;
using progonka::testing::inChild;

volatile std::uint16_t sink;

// The call whose return address a fault report must show: just after the
// call of extExp, inside this routine.
__attribute__((noinline)) void callExp(Extended x) {
  sink = extExp(x).signExponent;
}

// The run's settings: invalid, division by zero and overflow stop the
// program; underflow and inexact do not.
TEST(ExtExp, UnmaskedFaultStopsWithItsCodeAndTheCallersPlace) {
  PROGONKA_SKIP_WITHOUT_CHILD_PROCESSES();
  struct Case {
    const char* what;
    Extended x;
    int code;
  };
  const std::array cases{
      Case{"overflow", extFromParts(0xB17217F7D1CF7C00u, 0x400C), 205},  // just above 16384 ln 2
      Case{"overflow far out", extFromParts(1ull << 63, 0x7FFE), 205},
      Case{"signalling NaN", extFromParts(0x8000000000000001u, 0x7FFF), 207},
      Case{"unnormal", extFromParts(0x0000000000000001u, 0x3FFF), 207},
  };
  const auto start = hostImageOffset(reinterpret_cast<const void*>(&callExp));
  for (const Case& c : cases) {
    const ChildResult child = inChild([&] {
      startFloatingPoint();
      callExp(c.x);
    });
    ASSERT_TRUE(WIFEXITED(child.status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(child.status), c.code) << c.what;
    unsigned code = 0;
    unsigned segment = 0;
    unsigned offset = 0;
    ASSERT_EQ(
        std::sscanf(child.output.c_str(), "Runtime error %u at %4X:%4X.", &code, &segment, &offset),
        3)
        << c.what << ": " << child.output;
    const std::uintptr_t place = (std::uintptr_t{segment} << 16) | offset;
    EXPECT_GT(place, start) << c.what;
    EXPECT_LT(place, start + 256) << c.what;
  }

  for (const Extended x : {extFromInt32(-11370),     // a denormal result
                           extFromInt32(-16384)}) {  // -16384: underflow to 0
    const ChildResult child = inChild([&] {
      startFloatingPoint();
      callExp(x);
      _exit((fpFlags() & kFpUnderflow) != 0 ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), 0) << hex(x);
    EXPECT_EQ(child.output, "");
  }
}

// rhs[i] = i * e^(22/i), in the order of the built-in system's set-up: i
// exact, 22 / i rounded, its exponential, the product with i rounded.
TEST(ExtExp, RightHandSideOfTheBuiltInSystem) {
  const auto& rows = table().rhs;
  ASSERT_EQ(rows.size(), 30u);
  std::array<Extended, 31> rhs{};
  const FpMaskAllScope scope;
  for (const RhsRow& row : rows) {
    const Extended index = extFromInt32(row.index);
    const Extended quotient = extFromInt32(22) / index;
    const Extended exponential = extExp(quotient);
    rhs[static_cast<std::size_t>(row.index)] = index * exponential;
    EXPECT_EQ(hex(quotient), hex(row.quotient)) << row.index;
    EXPECT_EQ(hex(exponential), hex(row.exponential)) << row.index;
    EXPECT_EQ(hex(rhs[static_cast<std::size_t>(row.index)]), hex(row.rhs)) << row.index;
  }

  // The known starting values to 15 significant digits, compared exactly:
  // the value sig * 2^s must lie within half a unit of the 15th digit of
  // digits * 10^p, i.e. |sig * 10^-p - digits * 2^-s| < 2^-s / 2 (s, p < 0).
  struct Known {
    std::size_t index;
    std::uint64_t digits;
    int power;  // of ten, of the last digit
  };
  for (const Known k : {Known{1, 358491284613159, -5}, Known{2, 119748283430396, -9},
                        Known{11, 812796170882372, -13}, Known{22, 598022002260990, -13},
                        Known{30, 624602725223537, -13}}) {
    const Extended v = rhs[k.index];
    const int s = extExponent(v) - kExtendedBias - 63;
    ASSERT_LT(s, 0);
    ASSERT_GT(s, -70);
    namespace big = testing;
    const big::BigInt scaledValue =
        big::mul(big::bigFromU64(v.significand), big::powerOfTen(static_cast<unsigned>(-k.power)));
    const big::BigInt scaledDigits =
        big::shiftLeft(big::bigFromU64(k.digits), static_cast<std::size_t>(-s));
    const big::BigInt difference = big::compare(scaledValue, scaledDigits) > 0
                                       ? big::sub(scaledValue, scaledDigits)
                                       : big::sub(scaledDigits, scaledValue);
    const big::BigInt halfUnit =
        big::shiftLeft(big::bigFromU64(1), static_cast<std::size_t>(-s - 1));
    EXPECT_LT(big::compare(difference, halfUnit), 0) << "rhs[" << k.index << "] = " << hex(v);
  }
}

}  // namespace
}  // namespace progonka
