// The four operations of extended.h: an inlined fast path for normal
// operands whose result stays normal, and an out-of-line full path for
// everything else. The full path is called straight from the inlined code,
// so its return address lies in the code that wrote the operation; that is
// the place a run-time error reports.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

#include "extended/extended.h"
#include "extended/fpenv.h"

namespace progonka::detail {

__extension__ typedef unsigned __int128 Uint128;

inline constexpr std::uint64_t kIntegerBit = 0x8000000000000000u;
inline constexpr std::uint64_t kQuietBit = 0x4000000000000000u;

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

// True for a normal operand (integer bit set) with a biased exponent in
// [1, limit].
[[gnu::always_inline]] inline bool isNormalUpTo(Extended v, std::uint32_t limit) {
  const std::uint32_t exponent = v.signExponent & 0x7FFFu;
  return (v.significand & kIntegerBit) != 0 && exponent - 1u < limit;
}

// Records inexact. The flag is written only when it changes, so that a run
// of operations does not chain through a store to the settings.
[[gnu::always_inline]] inline void noteInexact(bool inexact) {
  if (inexact && (fpSettings.flags & kFpInexact) == 0) {
    fpSettings.flags = static_cast<std::uint8_t>(fpSettings.flags | kFpInexact);
  }
}

// Rounds sigHigh:sigLow (sigHigh normalized) to nearest, ties to even, for a
// result known to stay normal: exponent in [1, 32765]. Raises inexact.
[[gnu::always_inline]] inline Extended roundPackNormal(std::uint16_t sign, std::uint32_t exponent,
                                                       std::uint64_t sigHigh,
                                                       std::uint64_t sigLow) {
  noteInexact(sigLow != 0);
  // Rounds up when sigLow exceeds one half, or equals it with sigHigh odd:
  // exactly when sigLow + (half - 1 + the last bit) carries. No branch.
  std::uint64_t ignored = 0;
  const bool up = __builtin_add_overflow(sigLow, (kIntegerBit - 1u) + (sigHigh & 1u), &ignored);
  sigHigh += up ? 1u : 0u;
  if (sigHigh == 0) [[unlikely]] {
    sigHigh = kIntegerBit;
    ++exponent;
  }
  return Extended{sigHigh, static_cast<std::uint16_t>(sign | exponent)};
}

[[gnu::always_inline]] inline int countLeadingZeros128(Uint128 x) {
  const auto high = static_cast<std::uint64_t>(x >> 64);
  return high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<std::uint64_t>(x));
}

// x when `pick` is set, else y, by masks: the compilers keep this free of
// branches, which matters where `pick` is not predictable.
[[gnu::always_inline]] inline std::uint64_t select(bool pick, std::uint64_t x, std::uint64_t y) {
  const std::uint64_t mask = 0u - static_cast<std::uint64_t>(pick);
  return y ^ ((x ^ y) & mask);
}

// Sum of two normal operands; `flip` (0 or 0x8000) is applied to b's sign.
// Returns false where the full path is needed: operands more than 63 binary
// places apart, or a result that leaves the normal range.
[[gnu::always_inline]] inline bool addFast(Extended a, Extended b, std::uint16_t flip,
                                           Extended& result) {
  std::uint32_t signExpA = a.signExponent;
  std::uint32_t signExpB = static_cast<std::uint16_t>(b.signExponent ^ flip);
  std::uint32_t expA = signExpA & 0x7FFFu;
  std::uint32_t expB = signExpB & 0x7FFFu;
  std::uint64_t sigA = a.significand;
  std::uint64_t sigB = b.significand;
  const bool normal =
      ((sigA & sigB & kIntegerBit) != 0) & (expA - 1u < 32764u) & (expB - 1u < 32764u);
  if (!normal) {
    return false;
  }
  // Let a have the larger exponent.
  if (expA < expB) {
    std::swap(sigA, sigB);
    std::swap(expA, expB);
    std::swap(signExpA, signExpB);
  }
  const std::uint32_t shift = expA - expB;
  if (shift >= 64) {
    return false;
  }
  auto sign = static_cast<std::uint16_t>(signExpA & 0x8000u);
  // b's significand on a's scale, as high:low.
  const std::uint64_t smallHigh = sigB >> shift;
  const std::uint64_t smallLow = (sigB << 1) << (63 - shift);
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  if (((signExpA ^ signExpB) & 0x8000u) == 0) {
    high = sigA + smallHigh;
    low = smallLow;
    if (high < sigA) {  // carried: one place to the right
      low = (high << 63) | (low >> 1) | (low & 1u);
      high = (high >> 1) | kIntegerBit;
      ++expA;
    }
  } else if (shift == 0) {
    // Equal exponents: the difference is exact.
    std::uint64_t difference = sigA - sigB;
    if (sigA < sigB) {
      difference = sigB - sigA;
      sign ^= 0x8000u;
    }
    if (difference == 0) {
      result = Extended{0, 0};
      return true;
    }
    const auto zeros = static_cast<std::uint32_t>(std::countl_zero(difference));
    if (zeros >= expA) {
      return false;
    }
    result = Extended{difference << zeros, static_cast<std::uint16_t>(sign | (expA - zeros))};
    return true;
  } else {
    low = 0u - smallLow;
    high = sigA - smallHigh - (smallLow != 0 ? 1u : 0u);
    if ((high & kIntegerBit) == 0) {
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
  result = roundPackNormal(sign, expA, high, low);
  return true;
}

[[gnu::always_inline]] inline bool mulFast(Extended a, Extended b, Extended& result) {
  const std::uint32_t expA = a.signExponent & 0x7FFFu;
  const std::uint32_t expB = b.signExponent & 0x7FFFu;
  // The product's biased exponent is expA + expB - bias, or one more when
  // the product of the significands reaches 2^127; keep it in [1, 32765].
  const std::uint32_t sum = expA + expB;
  const bool normal = ((a.significand & b.significand & kIntegerBit) != 0) & (expA - 1u < 32766u) &
                      (expB - 1u < 32766u) & (sum - (kExtendedBias + 1u) < 32764u);
  if (!normal) {
    return false;
  }
  const Uint128 product = static_cast<Uint128>(a.significand) * b.significand;
  const auto high = static_cast<std::uint64_t>(product >> 64);
  const auto low = static_cast<std::uint64_t>(product);
  const bool top = (high & kIntegerBit) != 0;
  const auto sign = static_cast<std::uint16_t>((a.signExponent ^ b.signExponent) & 0x8000u);
  result =
      roundPackNormal(sign, sum - kExtendedBias + (top ? 1u : 0u),
                      select(top, high, (high << 1) | (low >> 63)), select(top, low, low << 1));
  return true;
}

// The quotient of two significands with the integer bit set: sigA * 2^63 /
// sigB lies in (2^62, 2^64), and the remainder gives 64 more bits. high:low
// is normalized (one place to the left when the quotient is below 2^63,
// top = 0), with whatever the remainder leaves as the sticky last bit.
struct SignificandQuotient {
  std::uint64_t high;
  std::uint64_t low;
  std::uint32_t top;
};

[[gnu::always_inline]] inline SignificandQuotient divideSignificands(std::uint64_t sigA,
                                                                     std::uint64_t sigB) {
  const Uint128 numerator = static_cast<Uint128>(sigA) << 63;
  auto high = static_cast<std::uint64_t>(numerator / sigB);
  const auto remainder = static_cast<std::uint64_t>(numerator % sigB);
  const Uint128 next = static_cast<Uint128>(remainder) << 64;
  auto low = static_cast<std::uint64_t>(next / sigB);
  const bool sticky = static_cast<std::uint64_t>(next % sigB) != 0;
  const auto top = static_cast<std::uint32_t>(high >> 63);
  if (top == 0) {
    high = (high << 1) | (low >> 63);
    low <<= 1;
  }
  return {high, low | (sticky ? 1u : 0u), top};
}

[[gnu::always_inline]] inline bool divFast(Extended a, Extended b, Extended& result) {
  if (!isNormalUpTo(a, 32766) || !isNormalUpTo(b, 32766)) {
    return false;
  }
  // The quotient's biased exponent is expA - expB + bias - 1, or one more
  // when the dividend's significand is not the smaller; keep it in [1, 32765].
  const std::uint32_t expA = (a.signExponent & 0x7FFFu) + kExtendedBias;
  const std::uint32_t expB = b.signExponent & 0x7FFFu;
  if (expA - expB - 2u >= 32764u) {
    return false;
  }
  const SignificandQuotient q = divideSignificands(a.significand, b.significand);
  const auto sign = static_cast<std::uint16_t>((a.signExponent ^ b.signExponent) & 0x8000u);
  result = roundPackNormal(sign, expA - expB - 1u + q.top, q.high, q.low);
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
  if (detail::addFast(a, b, 0x8000u, result)) {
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

[[gnu::always_inline]] inline Extended extDiv(Extended a, Extended b) {
  Extended result;
  if (detail::divFast(a, b, result)) {
    return result;
  }
  return detail::keepCallSite(detail::divFull(a, b));
}

}  // namespace progonka
