// The 128-bit steps of the arithmetic on every target: the same table of
// cases for the product, the division, the carries and the shifts that the
// target uses, the 32-bit way held against its defining identities, and
// where the compiler has a 128-bit integer, the 32-bit way against it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

#include "extended/uint128.h"

namespace progonka::detail {
namespace {

constexpr std::uint64_t kOnes = ~std::uint64_t{0};
constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

struct ProductCase {
  std::uint64_t a;
  std::uint64_t b;
  Uint128 product;
};

// Products whose value is known in closed form: (2^64 - 1)^2 =
// 2^128 - 2^65 + 1, (2^32 + 1)(2^32 - 1) = 2^64 - 1, and carries through
// the middle halves.
constexpr std::array<ProductCase, 7> kProducts{{
    {0, kOnes, {0, 0}},
    {1, kOnes, {0, kOnes}},
    {kOnes, kOnes, {kOnes - 1, 1}},
    {kTop, kTop, {std::uint64_t{1} << 62, 0}},
    {0x100000001u, 0xFFFFFFFFu, {0, kOnes}},
    {0xFFFFFFFFu, 0xFFFFFFFFu, {0, 0xFFFFFFFE00000001u}},
    {0xFFFFFFFF00000000u, 0xFFFFFFFF00000000u, {0xFFFFFFFE00000001u, 0}},
}};

struct DivisionCase {
  std::uint64_t high;
  std::uint64_t low;
  std::uint64_t divisor;
  QuotientRemainder expected;
};

// Divisions worked by hand (high < divisor, so that the quotient fits): a
// divisor with its top bit set needs no normalization, a small one the
// largest shift; the last quotient digit needs its correction steps.
constexpr std::array<DivisionCase, 7> kDivisions{{
    {0, 7, 2, {3, 1}},
    {1, 0, 3, {0x5555555555555555u, 1}},  // 2^64 = 3 * 0x55..55 + 1
    {kOnes - 1, kOnes, kOnes, {kOnes, kOnes - 1}},
    {kTop - 1, 0, kTop, {kOnes - 1, 0}},
    {0, kOnes, 1, {kOnes, 0}},
    {0xFFFFFFFFu, 0xFFFFFFFF00000000u, 0x100000000u, {kOnes, 0}},
    // 10^19 * 2^64 + 12345 = (10^19 + 1)(2^64 - 2) + 1553255926290460731
    {10000000000000000000u,
     12345,
     10000000000000000001u,
     {0xFFFFFFFFFFFFFFFEu, 1553255926290460731u}},
}};

template <typename Multiply>
void expectProducts(Multiply multiply, const char* way) {
  for (const ProductCase& c : kProducts) {
    EXPECT_EQ(multiply(c.a, c.b), c.product) << way << ": " << c.a << " * " << c.b;
    EXPECT_EQ(multiply(c.b, c.a), c.product) << way << ": " << c.b << " * " << c.a;
  }
}

TEST(Uint128, ProductsOfTheTable) {
  expectProducts(multiply64, "target's way");
  expectProducts(halves::multiply64, "32-bit halves");
}

// high:low = quotient * divisor + remainder with remainder < divisor, the
// product and the sum taken with the carries checked separately.
::testing::AssertionResult dividesExactly(std::uint64_t high, std::uint64_t low,
                                          std::uint64_t divisor, QuotientRemainder q) {
  if (q.remainder >= divisor) {
    return ::testing::AssertionFailure() << "remainder " << q.remainder << " >= " << divisor;
  }
  const Uint128 back = multiplyAdd(q.quotient, divisor, q.remainder, 0);
  if (!(back == Uint128{high, low})) {
    return ::testing::AssertionFailure()
           << "quotient " << q.quotient << " remainder " << q.remainder << " gives " << back.high
           << ":" << back.low;
  }
  return ::testing::AssertionSuccess();
}

TEST(Uint128, DivisionsOfTheTable) {
  for (const DivisionCase& c : kDivisions) {
    for (const QuotientRemainder q :
         {divide128(c.high, c.low, c.divisor), halves::divide128(c.high, c.low, c.divisor)}) {
      EXPECT_EQ(q.quotient, c.expected.quotient) << c.high << ":" << c.low << " / " << c.divisor;
      EXPECT_EQ(q.remainder, c.expected.remainder) << c.high << ":" << c.low << " / " << c.divisor;
    }
  }
}

// Random words with long runs of ones and zeros, where carries and the
// quotient digit's correction steps happen.
std::uint64_t patterned(std::mt19937_64& rng) {
  const std::uint64_t value = rng();
  switch (rng() % 4) {
    case 0:
      return value >> (rng() % 64);
    case 1:
      return value | (kOnes << (rng() % 64));
    case 2:
      return kOnes - (value >> (rng() % 64));
    default:
      return value;
  }
}

// The 32-bit way against identities that do not depend on it: the low word
// of a product is the ordinary 64-bit product, the product divides back to
// its factor, and a division multiplies back to its dividend.
TEST(Uint128, HalvesKeepTheirIdentities) {
  std::mt19937_64 rng(0x128u);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t a = patterned(rng);
    const std::uint64_t b = patterned(rng) | 1u;
    const Uint128 product = halves::multiply64(a, b);
    ASSERT_EQ(product.low, a * b) << a << " * " << b;
    const QuotientRemainder back = halves::divide128(product.high, product.low, b);
    ASSERT_EQ(back.quotient, a) << a << " * " << b;
    ASSERT_EQ(back.remainder, 0u) << a << " * " << b;
    const std::uint64_t divisor = patterned(rng) | 1u;
    const std::uint64_t high = patterned(rng) % divisor;
    const std::uint64_t low = patterned(rng);
    ASSERT_TRUE(dividesExactly(high, low, divisor, halves::divide128(high, low, divisor)))
        << high << ":" << low << " / " << divisor;
  }
}

#if defined(__SIZEOF_INT128__)
TEST(Uint128, HalvesAgreeWithTheCompilersWideInteger) {
  std::mt19937_64 rng(0x5EED128u);
  for (int i = 0; i < 400000; ++i) {
    const std::uint64_t a = patterned(rng);
    const std::uint64_t b = patterned(rng);
    ASSERT_EQ(halves::multiply64(a, b), native::multiply64(a, b)) << a << " * " << b;
    const std::uint64_t divisor = b == 0 ? 1 : b;
    const std::uint64_t high = a % divisor;
    const std::uint64_t low = patterned(rng);
    const QuotientRemainder expected = native::divide128(high, low, divisor);
    const QuotientRemainder actual = halves::divide128(high, low, divisor);
    ASSERT_EQ(actual.quotient, expected.quotient) << high << ":" << low << " / " << divisor;
    ASSERT_EQ(actual.remainder, expected.remainder) << high << ":" << low << " / " << divisor;
  }
}
#endif

TEST(Uint128, CarriesAndBorrows) {
  std::uint64_t carry = 1;
  EXPECT_EQ(addCarry(kOnes, 0, carry), 0u);
  EXPECT_EQ(carry, 1u);
  carry = 1;
  EXPECT_EQ(addCarry(kOnes, kOnes, carry), kOnes);
  EXPECT_EQ(carry, 1u);
  carry = 0;
  EXPECT_EQ(addCarry(kTop, kTop - 1, carry), kOnes);
  EXPECT_EQ(carry, 0u);
  std::uint64_t borrow = 1;
  EXPECT_EQ(subtractBorrow(0, 0, borrow), kOnes);
  EXPECT_EQ(borrow, 1u);
  borrow = 1;
  EXPECT_EQ(subtractBorrow(5, 4, borrow), 0u);
  EXPECT_EQ(borrow, 0u);
  borrow = 1;
  EXPECT_EQ(subtractBorrow(0, kOnes, borrow), 0u);
  EXPECT_EQ(borrow, 1u);
  EXPECT_EQ(add(Uint128{1, kOnes}, Uint128{2, 1}), (Uint128{4, 0}));
  EXPECT_EQ(subtract(Uint128{4, 0}, Uint128{2, 1}), (Uint128{1, kOnes}));
  EXPECT_EQ(multiplyAdd(kOnes, kOnes, kOnes, kOnes), (Uint128{kOnes, kOnes}));
}

TEST(Uint128, ShiftsAndLeadingZeros) {
  struct ShiftCase {
    unsigned count;
    Uint128 left;  // of {1, 0x8000000000000001}
    Uint128 rightJam;
  };
  const Uint128 value{1, kTop | 1u};
  const std::array<ShiftCase, 7> cases{{
      {0, {1, kTop | 1u}, {1, kTop | 1u}},
      {1, {3, 2}, {0, kTop | (kTop >> 1) | 1u}},
      {63, {kTop | (kTop >> 1), kTop}, {0, 3}},
      {64, {kTop | 1u, 0}, {0, 1}},
      {65, {2, 0}, {0, 1}},
      {127, {kTop, 0}, {0, 1}},
      {200, {0, 0}, {0, 1}},
  }};
  for (const ShiftCase& c : cases) {
    if (c.count < 128) {
      EXPECT_EQ(shiftLeft(value, c.count), c.left) << c.count;
    }
    EXPECT_EQ(shiftRightJam(value, c.count), c.rightJam) << c.count;
  }
  // Nothing lost, nothing jammed.
  EXPECT_EQ(shiftRightJam(Uint128{kTop, 0}, 64), (Uint128{0, kTop}));
  EXPECT_EQ(shiftRightJam(Uint128{0, 0}, 300), (Uint128{0, 0}));
  EXPECT_EQ(countLeadingZeros128(Uint128{1, 0}), 63);
  EXPECT_EQ(countLeadingZeros128(Uint128{0, kTop}), 64);
  EXPECT_EQ(countLeadingZeros128(Uint128{0, 1}), 127);
  EXPECT_EQ(countLeadingZeros128(Uint128{0, 0}), 128);
}

}  // namespace
}  // namespace progonka::detail
