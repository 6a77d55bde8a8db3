// The four operations of extended.h: an inlined fast path for normal
// operands whose result stays normal and for zero operands beside zeros and
// normals, and an out-of-line full path for everything else (denormals,
// infinities, NaNs, the encodings the x87 rejects, results that leave the
// normal range). The full path is called straight from the inlined code,
// so its return address lies in the code that wrote the operation; that is
// the place a run-time error reports.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

#include "extended/extended.h"
#include "extended/fpenv.h"
#include "extended/uint128.h"

namespace progonka::detail {

inline constexpr std::uint64_t kIntegerBit = 0x8000000000000000u;

// The full operations. Each takes its own return address as the place of a
// failure, so it must be called directly from the user's code.
[[gnu::noinline]] Extended addFull(Extended a, Extended b);
[[gnu::noinline]] Extended subFull(Extended a, Extended b);
[[gnu::noinline]] Extended mulFull(Extended a, Extended b);
[[gnu::noinline]] Extended divFull(Extended a, Extended b);

// Keeps the call of a full path out of tail position, so that it is not
// turned into a jump and its return address stays in the caller.
[[gnu::always_inline]] inline Extended keepCallSite(Extended r) {
  asm volatile("" : "+r"(r.significand));
  return r;
}

// The biased exponent as a word, for arithmetic on it.
[[gnu::always_inline]] inline std::uint32_t exponentOf(Extended v) {
  return std::uint32_t{v.signExponent} & kExtendedExponentMask;
}

// True for a normal operand (integer bit set) with a biased exponent in
// [1, limit].
[[gnu::always_inline]] inline bool isNormalUpTo(Extended v, std::uint32_t limit) {
  const std::uint32_t exponent = exponentOf(v);
  return (v.significand & kIntegerBit) != 0 && exponent - 1u < limit;
}

// True for +0 and -0.
[[gnu::always_inline]] inline bool isZero(Extended v) {
  return (v.significand | exponentOf(v)) == 0;
}

// The rounding rule of the arithmetic, to nearest with ties to even: whether
// `high` goes up by one for the bits `low` that follow its last bit. It does
// when low exceeds one half, or equals it with high odd: exactly when
// low + (half - 1 + the last bit) carries. No branch.
[[gnu::always_inline]] inline bool roundsUp(std::uint64_t high, std::uint64_t low) {
  std::uint64_t ignored = 0;
  return __builtin_add_overflow(low, (kIntegerBit - 1u) + (high & 1u), &ignored);
}

// Records inexact. The flag is written only when it changes, so that a run
// of operations does not chain through a store to the settings.
[[gnu::always_inline]] inline void noteInexact(bool inexact) {
  if ((fpSettings.flags & kFpInexact) == 0 && inexact) {
    fpSettings.flags = static_cast<std::uint8_t>(fpSettings.flags | kFpInexact);
  }
}

// Rounds sigHigh:sigLow (sigHigh normalized) for a result known to stay
// normal: exponent in [1, 32765]; signBit is 0 or kExtendedSignBit. Leaves
// the flags alone: the result is inexact when sigLow is not zero. (The sign
// stays a bit of the word here: as a bool the compilers may spill it as a
// byte and reload it as a word, which stalls.)
[[gnu::always_inline]] inline std::uint64_t roundSignificand(std::uint32_t& exponent,
                                                             std::uint64_t sigHigh,
                                                             std::uint64_t sigLow) {
  sigHigh += roundsUp(sigHigh, sigLow) ? 1u : 0u;
  if (sigHigh == 0) [[unlikely]] {
    sigHigh = kIntegerBit;
    ++exponent;
  }
  return sigHigh;
}

[[gnu::always_inline]] inline Extended roundNormal(std::uint32_t signBit, std::uint32_t exponent,
                                                   std::uint64_t sigHigh, std::uint64_t sigLow) {
  const std::uint64_t significand = roundSignificand(exponent, sigHigh, sigLow);
  return Extended{significand, static_cast<std::uint16_t>(signBit | exponent)};
}

// As roundNormal, raising inexact.
[[gnu::always_inline]] inline Extended roundPackNormal(std::uint32_t signBit,
                                                       std::uint32_t exponent,
                                                       std::uint64_t sigHigh,
                                                       std::uint64_t sigLow) {
  noteInexact(sigLow != 0);
  return roundNormal(signBit, exponent, sigHigh, sigLow);
}

// A sum with a zero operand, the other a zero or normal: that operand itself,
// or for two zeros +0 unless both are -0 (rounding to nearest). Each operand
// is given as its significand and its sign-and-exponent word, with the sign
// as added. Returns false for any other pair.
[[gnu::always_inline]] inline bool addZeroFast(std::uint64_t sigA, std::uint32_t signExpA,
                                               std::uint64_t sigB, std::uint32_t signExpB,
                                               Extended& result) {
  const Extended a{sigA, static_cast<std::uint16_t>(signExpA)};
  const Extended b{sigB, static_cast<std::uint16_t>(signExpB)};
  if (isZero(a)) {
    // Two zeros are what a sweep's table mostly adds.
    if (isZero(b)) [[likely]] {
      result = Extended{0, static_cast<std::uint16_t>(signExpA & signExpB)};
      return true;
    }
    result = b;
    return isNormalUpTo(b, kExtendedMaxExponent - 1u);
  }
  result = a;
  return isZero(b) && isNormalUpTo(a, kExtendedMaxExponent - 1u);
}

// A finite operand taken apart: significand, biased exponent, and sign as
// 0 or kExtendedSignBit, each in a word of its own.
struct Parts {
  std::uint64_t significand;
  std::uint32_t exponent;
  std::uint32_t signBit;
};

[[gnu::always_inline]] inline Parts partsOf(std::uint64_t significand, std::uint32_t signExp) {
  return Parts{significand, signExp & kExtendedExponentMask, signExp & kExtendedSignBit};
}

// How likely the compiler is told a sum's rarer cases are (a carry, equal
// exponents, a cancellation): rare with kSmallB, where the caller gives the
// larger operand first, as an elimination step mostly does (c, then a
// smaller product); even in a plain addition, where nothing is known.
template <bool kSmallB>
inline constexpr double kRareCase = kSmallB ? 0.05 : 0.5;

// Sum of two operands with the integer bit set, rounded but without touching
// the flags: `lost` receives the bits rounded off, zero when the sum is
// exact. Returns false where the full path is needed: operands more than 63
// binary places apart, an exponent outside the normal range, or a result
// that leaves it.
template <bool kSmallB = false>
[[gnu::always_inline]] inline bool sumOfNormals(Parts a, Parts b, Extended& result,
                                                std::uint64_t& lost) {
  // Let a have the larger exponent.
  if (a.exponent < b.exponent) {
    std::swap(a, b);
  }
  std::uint64_t sigA = a.significand;
  const std::uint64_t sigB = b.significand;
  std::uint32_t expA = a.exponent;
  const std::uint32_t expB = b.exponent;
  std::uint32_t signBit = a.signBit;
  // Both exponents in [1, 32764], that is expB >= 1 and expA <= 32764: no
  // difference below zero, whose bit 31 would show.
  if ((((expB - 1u) | (32764u - expA)) >> 31) != 0) [[unlikely]] {
    return false;
  }
  const std::uint32_t shift = expA - expB;
  if (shift >= 64) [[unlikely]] {
    return false;
  }
  // b's significand on a's scale, as high:low.
  const std::uint64_t smallHigh = sigB >> shift;
  const std::uint64_t smallLow = (sigB << 1) << (63 - shift);
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  if (a.signBit == b.signBit) {
    high = sigA + smallHigh;
    low = smallLow;
    if (__builtin_expect_with_probability(high < sigA, 1,
                                          kRareCase<kSmallB>)) {  // carried: one place to the right
      low = (high << 63) | (low >> 1) | (low & 1u);
      high = (high >> 1) | kIntegerBit;
      ++expA;
    }
  } else if (__builtin_expect_with_probability(shift == 0, 1, kRareCase<kSmallB>)) {
    // Equal exponents: the difference is exact, and +0 when it vanishes.
    std::uint64_t difference = sigA - sigB;
    if (sigA < sigB) {
      difference = sigB - sigA;
      signBit ^= kExtendedSignBit;
    }
    lost = 0;
    if (difference == 0) {
      result = Extended{0, 0};
      return true;
    }
    const auto zeros = static_cast<std::uint32_t>(std::countl_zero(difference));
    if (zeros >= expA) {
      return false;
    }
    result = Extended{difference << zeros, static_cast<std::uint16_t>(signBit | (expA - zeros))};
    return true;
  } else {
    low = 0u - smallLow;
    high = sigA - smallHigh - (smallLow != 0 ? 1u : 0u);
    if (__builtin_expect_with_probability((high & kIntegerBit) == 0, 1, kRareCase<kSmallB>)) {
      // Cancellation: normalize, unless the leading bit is in low (or the
      // result may be tiny), which the full path handles.
      const auto zeros = static_cast<std::uint32_t>(std::countl_zero(high | 1u));
      if (high == 0 || zeros >= expA) {
        return false;
      }
      high = (high << zeros) | (low >> (64 - zeros));
      low <<= zeros;
      expA -= zeros;
    }
  }
  lost = low;
  result = roundNormal(signBit, expA, high, low);
  return true;
}

// Without both integer bits: a zero operand, or a pair for the full path.
[[gnu::always_inline]] inline bool lacksIntegerBit(Extended a, Extended b) {
  return (a.significand & b.significand & kIntegerBit) == 0;
}

// Sum of two normal operands, or of a zero and a zero or normal operand;
// `flip` (0 or the sign bit) is applied to b's sign. Returns false where the
// full path is needed.
[[gnu::always_inline]] inline bool addFast(Extended a, Extended b, std::uint16_t flip,
                                           Extended& result) {
  const std::uint32_t signExpB = static_cast<std::uint16_t>(b.signExponent ^ flip);
  if (lacksIntegerBit(a, b)) {
    return addZeroFast(a.significand, a.signExponent, b.significand, signExpB, result);
  }
  std::uint64_t lost = 0;
  if (!sumOfNormals(partsOf(a.significand, a.signExponent), partsOf(b.significand, signExpB),
                    result, lost)) {
    return false;
  }
  noteInexact(lost != 0);
  return true;
}

// A product or quotient whose dividend is zero, with the other operand zero
// or normal (a zero divisor excepted): zero, with the sign of the product of
// the signs.
[[gnu::always_inline]] inline bool zeroProductFast(Extended a, Extended b, bool zeroB,
                                                   Extended& result) {
  const bool zeroA = isZero(a);
  result = Extended{0, extSignExponent(extSign(a) != extSign(b), 0)};
  return (zeroA && (zeroB || isNormalUpTo(b, kExtendedMaxExponent - 1u))) ||
         (zeroB && isNormalUpTo(a, kExtendedMaxExponent - 1u));
}

// True for an exponent in [1, 32766], that of a finite nonzero number.
[[gnu::always_inline]] inline bool isFiniteExponent(std::uint32_t exponent) {
  return exponent - 1u < kExtendedMaxExponent - 1u;
}

// Product of a, a normal number (integer bit set, exponent in [1, 32766]),
// and b, with the integer bit set, rounded but without touching the flags
// (`lost` as for sumOfNormals). Returns false unless b's exponent is in the
// normal range and the product stays in it.
[[gnu::always_inline]] inline bool productWithNormal(Parts a, Extended b, Parts& result,
                                                     std::uint64_t& lost) {
  const std::uint32_t expB = exponentOf(b);
  // The product's biased exponent is expA + expB - bias, or one more when
  // the product of the significands reaches 2^127; keep it in [1, 32765].
  const std::uint32_t sum = a.exponent + expB;
  if (!isFiniteExponent(expB) || sum - (kExtendedBias + 1u) >= 32764u) [[unlikely]] {
    return false;
  }
  const auto [high, low] = multiply64(a.significand, b.significand);
  // Below 2^127: one place to the left.
  const std::uint64_t below = (high >> 63) ^ 1u;
  const std::uint32_t signBit = (a.signBit ^ b.signExponent) & kExtendedSignBit;
  lost = low << below;
  result.exponent = sum - kExtendedBias + 1u - static_cast<std::uint32_t>(below);
  result.significand =
      roundSignificand(result.exponent, (high << below) | ((low >> 63) & below), lost);
  result.signBit = signBit;
  return true;
}

[[gnu::always_inline]] inline Extended packed(Parts v) {
  return Extended{v.significand, static_cast<std::uint16_t>(v.signBit | v.exponent)};
}

// Product of two operands with the integer bit set, as productWithNormal.
[[gnu::always_inline]] inline bool productOfNormals(Extended a, Extended b, Parts& result,
                                                    std::uint64_t& lost) {
  const Parts partsA = partsOf(a.significand, a.signExponent);
  return isFiniteExponent(partsA.exponent) && productWithNormal(partsA, b, result, lost);
}

[[gnu::always_inline]] inline bool mulFast(Extended a, Extended b, Extended& result) {
  if (lacksIntegerBit(a, b)) {
    return zeroProductFast(a, b, isZero(b), result);
  }
  std::uint64_t lost = 0;
  Parts product{};
  if (!productOfNormals(a, b, product, lost)) {
    return false;
  }
  result = packed(product);
  noteInexact(lost != 0);
  return true;
}

// The factor's parts, once for the steps that share it.
[[gnu::always_inline]] inline ExtFactor factorOf(Extended v) {
  const Parts parts = partsOf(v.significand, v.signExponent);
  return ExtFactor{v, parts.exponent, parts.signBit, isNormalUpTo(v, kExtendedMaxExponent - 1u),
                   isZero(v)};
}

// (f * b) + c as mulFast then addFast would give it, the product rounded
// first, with one update of the flags for both: the product is known to be
// zero or normal when it reaches the sum.
[[gnu::always_inline]] inline bool mulThenAddFast(const ExtFactor& f, Extended b, Extended c,
                                                  Extended& result) {
  if (f.normal && (b.significand & kIntegerBit) != 0) {
    std::uint64_t productLost = 0;
    Parts product{};
    if (!productWithNormal(Parts{f.value.significand, f.exponent, f.signBit}, b, product,
                           productLost)) {
      return false;
    }
    if ((c.significand & kIntegerBit) == 0) [[unlikely]] {
      // c zero: the sum is the product (x + 0 = x for a normal x).
      result = packed(product);
      noteInexact(productLost != 0);
      return isZero(c);
    }
    // c first: an elimination step mostly adds a smaller product to c, and
    // the sum of two normals does not depend on their order.
    std::uint64_t sumLost = 0;
    if (!sumOfNormals<true>(partsOf(c.significand, c.signExponent), product, result, sumLost)) {
      return false;
    }
    noteInexact((productLost | sumLost) != 0);
    return true;
  }
  // An exact zero product, of a zero and a zero or normal: the sum is c, or
  // for a zero c a zero with the signs' rule.
  const bool zeroProduct =
      f.normal ? isZero(b) : f.zero && (isZero(b) || isNormalUpTo(b, kExtendedMaxExponent - 1u));
  return zeroProduct && addZeroFast(0, (f.signBit ^ b.signExponent) & kExtendedSignBit,
                                    c.significand, c.signExponent, result);
}

// One more bit of a quotient from its remainder rem < divisor: whether
// 2 rem reaches the divisor, and the remainder after that bit.
[[gnu::always_inline]] inline bool nextQuotientBit(std::uint64_t& rem, std::uint64_t divisor) {
  const std::uint64_t gap = divisor - rem;  // 2 rem >= divisor when rem >= gap
  const bool bit = rem >= gap;
  rem = bit ? rem - gap : rem << 1;
  return bit;
}

// The quotient of two significands with the integer bit set: sigA * 2^63 /
// sigB lies in (2^62, 2^64). high is its first 64 bits (one more bit from
// the remainder when the quotient is below 2^63, top = 0); low holds the
// next bit at its top and, in its last bit, whether anything remains. That
// is all the rounding needs, at any position below high's last bit.
struct SignificandQuotient {
  std::uint64_t high;
  std::uint64_t low;
  std::uint32_t top;
};

[[gnu::always_inline]] inline SignificandQuotient divideSignificands(std::uint64_t sigA,
                                                                     std::uint64_t sigB) {
  QuotientRemainder q = divide128(sigA >> 1, sigA << 63, sigB);
  const auto top = static_cast<std::uint32_t>(q.quotient >> 63);
  std::uint64_t high = q.quotient;
  if (top == 0) {
    high = (high << 1) | (nextQuotientBit(q.remainder, sigB) ? 1u : 0u);
  }
  const bool half = nextQuotientBit(q.remainder, sigB);
  const std::uint64_t low = (half ? kIntegerBit : 0u) | (q.remainder != 0 ? 1u : 0u);
  return {high, low, top};
}

[[gnu::always_inline]] inline bool divFast(Extended a, Extended b, Extended& result) {
  if (!isNormalUpTo(a, 32766) || !isNormalUpTo(b, 32766)) {
    return !isZero(b) && zeroProductFast(a, b, false, result);
  }
  // The quotient's biased exponent is expA - expB + bias - 1, or one more
  // when the dividend's significand is not the smaller; keep it in [1, 32765].
  const std::uint32_t expA = exponentOf(a) + kExtendedBias;
  const std::uint32_t expB = exponentOf(b);
  if (expA - expB - 2u >= 32764u) {
    return false;
  }
  const SignificandQuotient q = divideSignificands(a.significand, b.significand);
  const std::uint32_t signBit = (a.signExponent ^ b.signExponent) & kExtendedSignBit;
  result = roundPackNormal(signBit, expA - expB - 1u + q.top, q.high, q.low);
  return true;
}

}  // namespace progonka::detail

namespace progonka {

[[gnu::always_inline]] inline Extended extAdd(Extended a, Extended b) {
  Extended result;
  if (detail::addFast(a, b, 0, result)) {
    return result;
  }
  return detail::keepCallSite(detail::addFull(a, b));
}

[[gnu::always_inline]] inline Extended extSub(Extended a, Extended b) {
  Extended result;
  if (detail::addFast(a, b, kExtendedSignBit, result)) {
    return result;
  }
  return detail::keepCallSite(detail::subFull(a, b));
}

[[gnu::always_inline]] inline Extended extMul(Extended a, Extended b) {
  Extended result;
  if (detail::mulFast(a, b, result)) {
    return result;
  }
  return detail::keepCallSite(detail::mulFull(a, b));
}

[[gnu::always_inline]] inline ExtFactor extFactor(Extended v) {
  return detail::factorOf(v);
}

[[gnu::always_inline]] inline Extended extMulThenAdd(const ExtFactor& factor, Extended b,
                                                     Extended c) {
  Extended result;
  if (detail::mulThenAddFast(factor, b, c, result)) {
    return result;
  }
  return extAdd(extMul(factor.value, b), c);
}

[[gnu::always_inline]] inline Extended extDiv(Extended a, Extended b) {
  Extended result;
  if (detail::divFast(a, b, result)) {
    return result;
  }
  return detail::keepCallSite(detail::divFull(a, b));
}

}  // namespace progonka
