// The rounding of an exact result at the ends of the range, and the
// unpacking of a finite operand.
#include "base/place.h"
#include "extended/extended_internal.h"
#include "extended/fpenv.h"

namespace progonka::detail {

Extended roundPackExtended(Exact v, const void* place) {
  const bool sign = v.signBit != 0;
  if (v.high == 0 && v.low == 0) {
    return zero(sign);
  }
  if (v.exponent >= 1) {
    const bool carriesOut = v.high == ~std::uint64_t{0} && roundsUp(v.high, v.low);
    if (v.exponent < kExtendedMaxExponent - 1 ||
        (v.exponent == kExtendedMaxExponent - 1 && !carriesOut)) {
      return roundNormal(v);
    }
    fpRaise(kFpOverflow | kFpInexact, place);
    return infinity(sign);
  }
  // Below the normal range. Tiny means below 2^-16382 even after rounding
  // to 64 bits with an unbounded exponent.
  const bool tiny = v.exponent < 0 || v.high != ~std::uint64_t{0} || v.low < kIntegerBit;
  const Uint128 shifted =
      shiftRightJam(Uint128{v.high, v.low}, static_cast<std::uint32_t>(1 - v.exponent));
  // No carry out of the 64 bits: the shift by at least one cleared the top bit.
  const std::uint64_t significand = shifted.high + (roundsUp(shifted.high, shifted.low) ? 1u : 0u);
  if (shifted.low != 0) {
    fpRaise(static_cast<std::uint8_t>(tiny ? kFpUnderflow | kFpInexact : kFpInexact), place);
  }
  // A carry into the integer bit makes the smallest normal number.
  return Extended{significand,
                  extSignExponent(sign, static_cast<std::uint32_t>(significand >> 63))};
}

Extended roundPackWords(std::uint64_t high, std::uint64_t low, std::int32_t exponent,
                        std::uint32_t signBit) {
  return roundPackExtended(Exact{high, low, exponent, signBit}, PROGONKA_CALLER_PLACE());
}

Parts unpackFinite(Extended v) {
  const std::uint32_t signBit = std::uint32_t{v.signExponent} & kExtendedSignBit;
  if (extExponent(v) == 0) {
    // Denormals and pseudo-denormals share the scale of exponent 1.
    const Exact value = normalized(Uint128{v.significand, 0}, 1, signBit);
    return Parts{value.high, value.exponent, signBit};
  }
  return Parts{v.significand, extExponent(v), signBit};
}

}  // namespace progonka::detail
