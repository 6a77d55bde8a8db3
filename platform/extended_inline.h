// The four operations of extended.h: an inlined fast path for normal
// operands whose result stays normal, and an out-of-line full path for
// everything else. The full path is called straight from the inlined code,
// so its return address lies in the code that wrote the operation; that is
// the place a run-time error reports.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

#include "platform/extended.h"
#include "platform/fpenv.h"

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

// Rounds sigHigh:sigLow (sigHigh normalized) to nearest, ties to even, for a
// result known to stay normal: exponent in [1, 32765]. Raises inexact.
[[gnu::always_inline]] inline Extended roundPackNormal(std::uint16_t sign, std::uint32_t exponent,
                                                       std::uint64_t sigHigh,
                                                       std::uint64_t sigLow) {
  if (sigLow != 0) {
    fpSettings.flags = static_cast<std::uint8_t>(fpSettings.flags | kFpInexact);
    const bool up = sigLow > kIntegerBit || (sigLow == kIntegerBit && (sigHigh & 1u) != 0);
    if (up) {
      ++sigHigh;
      if (sigHigh == 0) {
        sigHigh = kIntegerBit;
        ++exponent;
      }
    }
  }
  return Extended{sigHigh, static_cast<std::uint16_t>(sign | exponent)};
}

[[gnu::always_inline]] inline int countLeadingZeros128(Uint128 x) {
  const auto high = static_cast<std::uint64_t>(x >> 64);
  return high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<std::uint64_t>(x));
}

// Sum of two normal operands; `flip` (0 or 0x8000) is applied to b's sign.
// Returns false where the full path is needed.
[[gnu::always_inline]] inline bool addFast(Extended a, Extended b, std::uint16_t flip,
                                           Extended& result) {
  if (!isNormalUpTo(a, 32764) || !isNormalUpTo(b, 32764)) {
    return false;
  }
  std::uint16_t signA = a.signExponent & 0x8000u;
  const auto signB = static_cast<std::uint16_t>((b.signExponent ^ flip) & 0x8000u);
  std::uint32_t expA = a.signExponent & 0x7FFFu;
  std::uint32_t expB = b.signExponent & 0x7FFFu;
  std::uint64_t sigA = a.significand;
  std::uint64_t sigB = b.significand;
  if (signA == signB) {
    if (expA < expB) {
      std::swap(expA, expB);
      std::swap(sigA, sigB);
    }
    const std::uint32_t shift = expA - expB;
    if (shift >= 64) {
      return false;
    }
    Uint128 sum =
        (static_cast<Uint128>(sigA) << 63) + ((static_cast<Uint128>(sigB) << 63) >> shift);
    const auto carry = static_cast<std::uint32_t>(sum >> 127);
    sum <<= (1u - carry);
    result = roundPackNormal(signA, expA + carry, static_cast<std::uint64_t>(sum >> 64),
                             static_cast<std::uint64_t>(sum));
    return true;
  }
  if (expA < expB || (expA == expB && sigA < sigB)) {
    std::swap(expA, expB);
    std::swap(sigA, sigB);
    signA = signB;
  }
  const std::uint32_t shift = expA - expB;
  if (shift >= 64) {
    return false;
  }
  Uint128 difference =
      (static_cast<Uint128>(sigA) << 64) - (static_cast<Uint128>(sigB) << (64 - shift));
  if (difference == 0) {
    result = Extended{0, 0};
    return true;
  }
  const auto zeros = static_cast<std::uint32_t>(countLeadingZeros128(difference));
  if (zeros >= expA) {
    return false;
  }
  difference <<= zeros;
  result = roundPackNormal(signA, expA - zeros, static_cast<std::uint64_t>(difference >> 64),
                           static_cast<std::uint64_t>(difference));
  return true;
}

[[gnu::always_inline]] inline bool mulFast(Extended a, Extended b, Extended& result) {
  if (!isNormalUpTo(a, 32766) || !isNormalUpTo(b, 32766)) {
    return false;
  }
  // The product's biased exponent is sum - bias, or one more when the
  // product of the significands reaches 2^127; keep it in [1, 32765].
  const std::uint32_t sum = (a.signExponent & 0x7FFFu) + (b.signExponent & 0x7FFFu);
  if (sum - (kExtendedBias + 1u) >= 32764u) {
    return false;
  }
  Uint128 product = static_cast<Uint128>(a.significand) * b.significand;
  const auto top = static_cast<std::uint32_t>(product >> 127);
  product <<= (1u - top);
  const auto sign = static_cast<std::uint16_t>((a.signExponent ^ b.signExponent) & 0x8000u);
  result =
      roundPackNormal(sign, sum - kExtendedBias + top, static_cast<std::uint64_t>(product >> 64),
                      static_cast<std::uint64_t>(product));
  return true;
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
  // sigA * 2^63 / sigB lies in (2^62, 2^64); a second step gives 64 more bits.
  const Uint128 numerator = static_cast<Uint128>(a.significand) << 63;
  auto high = static_cast<std::uint64_t>(numerator / b.significand);
  const auto remainder = static_cast<std::uint64_t>(numerator % b.significand);
  const Uint128 next = static_cast<Uint128>(remainder) << 64;
  auto low = static_cast<std::uint64_t>(next / b.significand);
  const bool sticky = static_cast<std::uint64_t>(next % b.significand) != 0;
  const auto top = static_cast<std::uint32_t>(high >> 63);
  if (top == 0) {
    high = (high << 1) | (low >> 63);
    low <<= 1;
  }
  low |= sticky ? 1u : 0u;
  const auto sign = static_cast<std::uint16_t>((a.signExponent ^ b.signExponent) & 0x8000u);
  result = roundPackNormal(sign, expA - expB - 1u + top, high, low);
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
