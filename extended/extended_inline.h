// The four operations of extended.h, each one implementation: the exact
// result of two finite operands (sumOf, productOf, quotientOf), brought to
// its highest bit by the one normalization and rounded by the one rounding.
// Zeros and normal numbers take the inlined path; every other operand
// (denormals, infinities, NaNs, the encodings the x87 rejects) the full
// path out of line, which settles it and goes on with the same steps. A
// result that leaves the normal range is packed out of line too.
//
// Every out-of-line call is made straight from the inlined code, so its
// return address lies in the code that wrote the operation; that is the
// place a run-time error reports.
#pragma once

#include <cstdint>
#include <utility>

#include "extended/extended.h"
#include "extended/fpenv.h"
#include "extended/uint128.h"

namespace progonka::detail {

inline constexpr std::uint64_t kIntegerBit = 0x8000000000000000u;

// A finite nonzero operand taken apart: its significand with the integer
// bit set, its biased exponent (at most 0 for a denormal, on the scale it
// would have), and its sign as 0 or kExtendedSignBit.
struct Parts {
  std::uint64_t significand;
  std::int32_t exponent;
  std::uint32_t signBit;
};

// An exact result before its rounding:
//   (-1)^sign * (high + low / 2^64) * 2^(exponent - 16383 - 63),
// high with its top bit set (all zero for an exact zero); any nonzero bits
// below low are ORed into its lowest bit.
struct Exact {
  std::uint64_t high;
  std::uint64_t low;
  std::int32_t exponent;
  std::uint32_t signBit;
};

// The full operations. Each takes its own return address as the place of a
// failure, so it must be called directly from the user's code (through the
// inlined forms below where there are such); so must roundPackWords, the
// rounding of a result outside the normal range. In a WebAssembly module
// they take their operands' words: its C calling convention passes a struct
// through memory, and the inlined operations would store their operands
// there before every operation, on the path that makes no call too. A
// native build passes the structs in registers, and its code comes out
// leaner with them. An exact result goes as its words everywhere (four
// registers, not the stack).
#if defined(__wasm__)
[[gnu::noinline]] Extended addWords(std::uint64_t aSignificand, std::uint16_t aSignExponent,
                                    std::uint64_t bSignificand, std::uint16_t bSignExponent);
[[gnu::noinline]] Extended subWords(std::uint64_t aSignificand, std::uint16_t aSignExponent,
                                    std::uint64_t bSignificand, std::uint16_t bSignExponent);
[[gnu::noinline]] Extended mulWords(std::uint64_t aSignificand, std::uint16_t aSignExponent,
                                    std::uint64_t bSignificand, std::uint16_t bSignExponent);
[[gnu::noinline]] Extended divWords(std::uint64_t aSignificand, std::uint16_t aSignExponent,
                                    std::uint64_t bSignificand, std::uint16_t bSignExponent);

[[gnu::always_inline]] inline Extended addFull(Extended a, Extended b) {
  return addWords(a.significand, a.signExponent, b.significand, b.signExponent);
}
[[gnu::always_inline]] inline Extended subFull(Extended a, Extended b) {
  return subWords(a.significand, a.signExponent, b.significand, b.signExponent);
}
[[gnu::always_inline]] inline Extended mulFull(Extended a, Extended b) {
  return mulWords(a.significand, a.signExponent, b.significand, b.signExponent);
}
[[gnu::always_inline]] inline Extended divFull(Extended a, Extended b) {
  return divWords(a.significand, a.signExponent, b.significand, b.signExponent);
}
#else
[[gnu::noinline]] Extended addFull(Extended a, Extended b);
[[gnu::noinline]] Extended subFull(Extended a, Extended b);
[[gnu::noinline]] Extended mulFull(Extended a, Extended b);
[[gnu::noinline]] Extended divFull(Extended a, Extended b);
#endif
[[gnu::noinline]] Extended roundPackWords(std::uint64_t high, std::uint64_t low,
                                          std::int32_t exponent, std::uint32_t signBit);

[[gnu::always_inline]] inline Extended roundPackHere(Exact value) {
  return roundPackWords(value.high, value.low, value.exponent, value.signBit);
}

// Keeps an out-of-line call out of tail position, so that it is not turned
// into a jump and its return address stays in the caller.
[[gnu::always_inline]] inline Extended keepCallSite(Extended r) {
  asm volatile("" : "+r"(r.significand));
  return r;
}

// The biased exponent as a word, for arithmetic on it.
[[gnu::always_inline]] inline std::uint32_t exponentOf(Extended v) {
  return std::uint32_t{v.signExponent} & kExtendedExponentMask;
}

// True for an exponent in [1, 32766], that of a finite nonzero number.
[[gnu::always_inline]] inline bool isFiniteExponent(std::uint32_t exponent) {
  return exponent - 1u < kExtendedMaxExponent - 1u;
}

// A normal operand's parts.
[[gnu::always_inline]] inline Parts partsOf(Extended v) {
  return Parts{v.significand, static_cast<std::int32_t>(exponentOf(v)),
               std::uint32_t{v.signExponent} & kExtendedSignBit};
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

// The rounding of a result whose exponent stays in the normal range (in
// [1, 32765], or 32766 when it does not round up out of it), to the parts of
// the normal number it gives: the only flag it can raise is inexact, which
// never stops the program.
[[gnu::always_inline]] inline Parts roundNormalParts(Exact v) {
  std::uint64_t significand = v.high + (roundsUp(v.high, v.low) ? 1u : 0u);
  std::int32_t exponent = v.exponent;
  if (significand == 0) [[unlikely]] {  // carried into the next binade
    significand = kIntegerBit;
    ++exponent;
  }
  noteInexact(v.low != 0);
  return Parts{significand, exponent, v.signBit};
}

// A normal number from its parts.
[[gnu::always_inline]] inline Extended packNormal(Parts v) {
  return Extended{v.significand,
                  static_cast<std::uint16_t>(v.signBit | static_cast<std::uint32_t>(v.exponent))};
}

[[gnu::always_inline]] inline Extended roundNormal(Exact v) {
  return packNormal(roundNormalParts(v));
}

// True for the exponent of an exact result that roundNormal rounds.
[[gnu::always_inline]] inline bool roundsNormally(std::int32_t exponent) {
  return static_cast<std::uint32_t>(exponent) - 1u < kExtendedMaxExponent - 2u;
}

// Rounds and packs an exact result: inline in the normal range, else out of
// line, where overflow, underflow and exact zeros are settled.
[[gnu::always_inline]] inline Extended roundPack(Exact v) {
  if (roundsNormally(v.exponent)) [[likely]] {
    return roundNormal(v);
  }
  return keepCallSite(roundPackHere(v));
}

// The normalization: v shifted left until its top bit is set, the exponent
// lowered to match. A zero is the exact zero of a cancellation, +0 when
// rounding to nearest.
[[gnu::always_inline]] inline Exact normalized(Uint128 v, std::int32_t exponent,
                                               std::uint32_t signBit) {
  if ((v.high & kIntegerBit) == 0) [[unlikely]] {
    if (v.high == 0 && v.low == 0) {
      return Exact{0, 0, 0, 0};
    }
    const int zeros = countLeadingZeros128(v);
    v = shiftLeft(v, static_cast<unsigned>(zeros));
    exponent -= zeros;
  }
  return Exact{v.high, v.low, exponent, signBit};
}

// x + y, exact but for the bits shifted out of reach.
[[gnu::always_inline]] inline Exact sumOf(Parts x, Parts y) {
  // Let x have the larger exponent.
  if (x.exponent < y.exponent) {
    std::swap(x, y);
  }
  const Uint128 larger{x.significand, 0};
  const Uint128 aligned =
      shiftRightJam(Uint128{y.significand, 0}, static_cast<std::uint32_t>(x.exponent - y.exponent));
  if (x.signBit != y.signBit) {
    Uint128 difference = subtract(larger, aligned);
    std::uint32_t signBit = x.signBit;
    if (difference.high > x.significand) [[unlikely]] {  // equal exponents, y the larger
      difference = subtract(Uint128{0, 0}, difference);
      signBit ^= kExtendedSignBit;
    }
    return normalized(difference, x.exponent, signBit);
  }
  const Uint128 sum = add(larger, aligned);
  if (sum.high < x.significand) [[unlikely]] {  // carried out of 128 bits
    const Uint128 halved = shiftRightJam(sum, 1);
    return Exact{halved.high | kIntegerBit, halved.low, x.exponent + 1, x.signBit};
  }
  return Exact{sum.high, sum.low, x.exponent, x.signBit};
}

// x * y, exact: the significands' product lies in [2^126, 2^128), and one
// below 2^127 goes one place to the left, without a branch.
[[gnu::always_inline]] inline Exact productOf(Parts x, Parts y) {
  const Uint128 p = multiply64(x.significand, y.significand);
  const std::uint64_t below = (p.high >> 63) ^ 1u;
  return Exact{(p.high << below) | ((p.low >> 63) & below), p.low << below,
               x.exponent + y.exponent - kExtendedBias + 1 - static_cast<std::int32_t>(below),
               x.signBit ^ y.signBit};
}

// One more bit of a quotient from its remainder rem < divisor: whether
// 2 rem reaches the divisor, and the remainder after that bit.
[[gnu::always_inline]] inline bool nextQuotientBit(std::uint64_t& rem, std::uint64_t divisor) {
  const std::uint64_t gap = divisor - rem;  // 2 rem >= divisor when rem >= gap
  const bool bit = rem >= gap;
  rem = bit ? rem - gap : rem << 1;
  return bit;
}

// x / y: the significands' quotient sigX * 2^63 / sigY lies in (2^62, 2^64).
// high is its first 64 bits (one more bit from the remainder when it is
// below 2^63); low holds the next bit at its top and, in its last bit,
// whether anything remains. That is all the rounding needs, at any position
// below high's last bit.
[[gnu::always_inline]] inline Exact quotientOf(Parts x, Parts y) {
  QuotientRemainder q = divide128(x.significand >> 1, x.significand << 63, y.significand);
  const auto top = static_cast<std::int32_t>(q.quotient >> 63);
  std::uint64_t high = q.quotient;
  if (top == 0) {
    high = (high << 1) | (nextQuotientBit(q.remainder, y.significand) ? 1u : 0u);
  }
  const bool half = nextQuotientBit(q.remainder, y.significand);
  const std::uint64_t low = (half ? kIntegerBit : 0u) | (q.remainder != 0 ? 1u : 0u);
  return Exact{high, low, x.exponent - y.exponent + kExtendedBias - 1 + top, x.signBit ^ y.signBit};
}

// Both operands normal: the inlined path of each operation.
[[gnu::always_inline]] inline bool bothNormal(Extended a, Extended b) {
  return (a.significand & b.significand & kIntegerBit) != 0 && isFiniteExponent(exponentOf(a)) &&
         isFiniteExponent(exponentOf(b));
}

// The operations of a zero with a zero or normal operand, whose results are
// known without computing. A sum: the other operand itself; of two zeros +0
// unless both are -0 (rounding to nearest). False for any other pair.
[[gnu::always_inline]] inline bool sumWithZero(Extended a, Extended b, Extended& result) {
  if (extIsZero(a)) {
    result =
        extIsZero(b) ? Extended{0, static_cast<std::uint16_t>(a.signExponent & b.signExponent)} : b;
    return extIsZero(b) || extIsNormal(b);
  }
  result = a;
  return extIsZero(b) && extIsNormal(a);
}

// An exact zero product (extProductIsZero), or a quotient of a zero by a
// finite nonzero divisor: zero, with the product of the signs.
[[gnu::always_inline]] inline bool productWithZero(Extended a, Extended b, Extended& result) {
  result = Extended{0, extSignExponent(extSign(a) != extSign(b), 0)};
  return extProductIsZero(a, b);
}

[[gnu::always_inline]] inline bool addInline(Extended a, Extended b, Extended& result) {
  if (bothNormal(a, b)) [[likely]] {
    result = roundPack(sumOf(partsOf(a), partsOf(b)));
    return true;
  }
  return sumWithZero(a, b, result);
}

}  // namespace progonka::detail

namespace progonka {

[[gnu::always_inline]] inline Extended extAdd(Extended a, Extended b) {
  Extended result;
  if (detail::addInline(a, b, result)) {
    return result;
  }
  return detail::keepCallSite(detail::addFull(a, b));
}

[[gnu::always_inline]] inline Extended extSub(Extended a, Extended b) {
  Extended result;
  if (detail::addInline(a, extNeg(b), result)) {
    return result;
  }
  return detail::keepCallSite(detail::subFull(a, b));
}

[[gnu::always_inline]] inline Extended extMul(Extended a, Extended b) {
  Extended result;
  if (detail::bothNormal(a, b)) [[likely]] {
    return detail::roundPack(detail::productOf(detail::partsOf(a), detail::partsOf(b)));
  }
  if (detail::productWithZero(a, b, result)) {
    return result;
  }
  return detail::keepCallSite(detail::mulFull(a, b));
}

// (a * b) + c, the product rounded and then the sum, as the two operations
// one after the other give them. Where a, b and c are normal and the
// product's exact exponent lies in the normal range, the product's rounded
// parts go straight into the sum (a normal number, as extAdd would find it);
// every other triple takes the two operations. The sum is the same in either
// order of its operands: c comes first because in the elimination it is
// most often the larger, and sumOf then seldom swaps them.
[[gnu::always_inline]] inline Extended extMulThenAdd(Extended a, Extended b, Extended c) {
  if (detail::bothNormal(a, b) && extIsNormal(c)) [[likely]] {
    const detail::Exact product = detail::productOf(detail::partsOf(a), detail::partsOf(b));
    if (detail::roundsNormally(product.exponent)) [[likely]] {
      return detail::roundPack(
          detail::sumOf(detail::partsOf(c), detail::roundNormalParts(product)));
    }
  }
  return extAdd(extMul(a, b), c);
}

[[gnu::always_inline]] inline Extended extDiv(Extended a, Extended b) {
  Extended result;
  if (detail::bothNormal(a, b)) [[likely]] {
    return detail::roundPack(detail::quotientOf(detail::partsOf(a), detail::partsOf(b)));
  }
  if (!extIsZero(b) && detail::productWithZero(a, b, result)) {
    return result;
  }
  return detail::keepCallSite(detail::divFull(a, b));
}

}  // namespace progonka
