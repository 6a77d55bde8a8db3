// The one rounding step of every operation.
#include <bit>

#include "extended/extended_internal.h"
#include "extended/fpenv.h"

namespace progonka::detail {

namespace {

// Rounds hi:lo to nearest, ties to even, at the bit above lo; returns true
// when hi carried out of 64 bits (hi is then 0).
bool roundToHigh(std::uint64_t& hi, std::uint64_t lo) {
  if (!roundsUp(hi, lo)) {
    return false;
  }
  ++hi;
  return hi == 0;
}

}  // namespace

Extended roundPackExtended(bool sign, std::int32_t exponent, std::uint64_t sigHigh,
                           std::uint64_t sigLow, const void* place) {
  if (sigHigh == 0 && sigLow == 0) {
    return zero(sign);
  }
  if ((sigHigh & kIntegerBit) == 0) {
    const Uint128 value{sigHigh, sigLow};
    const int zeros = countLeadingZeros128(value);
    const Uint128 normalized = shiftLeft(value, static_cast<unsigned>(zeros));
    sigHigh = normalized.high;
    sigLow = normalized.low;
    exponent -= zeros;
  }
  if (exponent >= 1) {
    if (exponent <= 32765) {
      return roundPackNormal(extSignExponent(sign, 0), static_cast<std::uint32_t>(exponent),
                             sigHigh, sigLow);
    }
    if (exponent == 32766) {
      if (roundToHigh(sigHigh, sigLow)) {
        exponent = kExtendedMaxExponent;
      } else {
        if (sigLow != 0) {
          fpRaise(kFpInexact, place);
        }
        return Extended{sigHigh, extSignExponent(sign, kExtendedMaxExponent - 1u)};
      }
    }
    fpRaise(kFpOverflow | kFpInexact, place);
    return infinity(sign);
  }
  // Below the normal range. Tiny means below 2^-16382 even after rounding
  // to 64 bits with an unbounded exponent.
  const bool tiny = exponent < 0 || sigHigh != ~std::uint64_t{0} || sigLow < kIntegerBit;
  const Uint128 shifted =
      shiftRightJam(Uint128{sigHigh, sigLow}, static_cast<unsigned>(1 - exponent));
  sigHigh = shifted.high;
  sigLow = shifted.low;
  const bool inexact = sigLow != 0;
  // No carry out of the 64 bits: the shift by at least one cleared the top bit.
  (void)roundToHigh(sigHigh, sigLow);
  // A carry into the integer bit makes the smallest normal number.
  const std::uint16_t field = extSignExponent(sign, static_cast<std::uint32_t>(sigHigh >> 63));
  if (inexact) {
    fpRaise(static_cast<std::uint8_t>(tiny ? kFpUnderflow | kFpInexact : kFpInexact), place);
  }
  return Extended{sigHigh, field};
}

Unpacked unpackFinite(Extended v) {
  const bool sign = extSign(v);
  const std::int32_t exponent = extExponent(v);
  if (exponent == 0) {
    // Denormals and pseudo-denormals share the scale of exponent 1.
    const int zeros = std::countl_zero(v.significand);
    return Unpacked{sign, 1 - zeros, v.significand << zeros};
  }
  return Unpacked{sign, exponent, v.significand};
}

}  // namespace progonka::detail
