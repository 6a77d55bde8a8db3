// Conversions: the 10-byte layout, small integers, rounding to an integral
// value and the integral value as an unsigned integer.
#include <bit>

#include "base/place.h"
#include "extended/extended_internal.h"
#include "extended/fpenv.h"

namespace progonka {

using detail::ExtClass;
using detail::kIntegerBit;

Extended extFromBytes(std::span<const std::uint8_t, 10> bytes) {
  std::uint64_t significand = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    significand |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  }
  const auto signExponent = static_cast<std::uint16_t>(bytes[8] | (bytes[9] << 8));
  return Extended{significand, signExponent};
}

std::array<std::uint8_t, 10> extToBytes(Extended value) {
  std::array<std::uint8_t, 10> bytes{};
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(value.significand >> (8 * i));
  }
  bytes[8] = static_cast<std::uint8_t>(value.signExponent);
  bytes[9] = static_cast<std::uint8_t>(value.signExponent >> 8);
  return bytes;
}

Extended extFromInt32(std::int32_t value) {
  if (value == 0) {
    return Extended{0, 0};
  }
  const bool negative = value < 0;
  const std::uint64_t magnitude =
      negative ? 0u - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
               : static_cast<std::uint64_t>(value);
  const int zeros = std::countl_zero(magnitude);
  const auto exponent = static_cast<std::uint16_t>(kExtendedBias + 63 - zeros);
  return Extended{magnitude << zeros, extSignExponent(negative, exponent)};
}

Extended extRoundToIntegral(Extended v) {
  const void* place = PROGONKA_CALLER_PLACE();
  const ExtClass kind = detail::classify(v);
  if (const auto special = detail::nonNumberResult(v, kind, place)) {
    return *special;
  }
  if (kind != ExtClass::kFinite) {
    return v;  // zeros and infinities are integral
  }
  const std::uint32_t exponent = extExponent(v);
  const bool sign = extSign(v);
  if (exponent >= kExtendedBias + 63u) {
    return v;  // no fraction bits
  }
  if (exponent < kExtendedBias) {
    // |v| < 1: 0, or 1 above one half (one half itself goes to the even 0).
    fpRaise(kFpInexact, place);
    if (exponent == kExtendedBias - 1u && detail::roundsUp(0, v.significand)) {
      return Extended{kIntegerBit, extSignExponent(sign, kExtendedBias)};
    }
    return detail::zero(sign);
  }
  const std::uint32_t fractionBits = kExtendedBias + 63u - exponent;  // 1 to 63
  const std::uint64_t unit = std::uint64_t{1} << fractionBits;
  const std::uint64_t fraction = v.significand & (unit - 1u);
  if (fraction == 0) {
    return v;
  }
  fpRaise(kFpInexact, place);
  std::uint64_t integral = v.significand - fraction;
  // The integral part's last bit and the fraction behind it, for the one
  // rounding rule.
  if (detail::roundsUp(integral >> fractionBits, fraction << (64u - fractionBits))) {
    integral += unit;
    if (integral == 0) {  // carried out: the next power of two
      return Extended{kIntegerBit, extSignExponent(sign, exponent + 1u)};
    }
  }
  return Extended{integral, v.signExponent};
}

std::uint64_t extToUint64(Extended integral) {
  // The sign is not looked at and fraction bits are dropped; a magnitude of
  // 2^64 or more, an infinity or a NaN gives 2^63.
  const std::uint32_t exponent = extExponent(integral);
  if (exponent < kExtendedBias) {
    return 0;
  }
  if (exponent > kExtendedBias + 63u) {
    return kIntegerBit;
  }
  return integral.significand >> (kExtendedBias + 63u - exponent);
}

}  // namespace progonka
