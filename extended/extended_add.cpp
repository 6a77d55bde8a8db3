// Addition and subtraction.
#include "base/place.h"
#include "extended/extended_internal.h"
#include "extended/fpenv.h"

namespace progonka::detail {

namespace {

// a + b, where b's sign is taken as bSign (its own, or flipped for a
// subtraction). A NaN operand is returned as it is, never negated.
Extended addSigned(Extended a, Extended b, bool bSign, const void* place) {
  const ExtClass classA = classify(a);
  const ExtClass classB = classify(b);
  if (const auto special = nonNumberResult(a, classA, b, classB, place)) {
    return *special;
  }
  const bool aSign = extSign(a);
  if (classA == ExtClass::kInfinity) {
    if (classB == ExtClass::kInfinity && aSign != bSign) {
      return invalidResult(place);
    }
    return infinity(aSign);
  }
  if (classB == ExtClass::kInfinity) {
    return infinity(bSign);
  }
  if (classA == ExtClass::kZero && classB == ExtClass::kZero) {
    return zero(aSign && bSign);
  }
  if (classB == ExtClass::kZero) {
    const Unpacked x = unpackFinite(a);
    return roundPackExtended(x.sign, x.exponent, x.significand, 0, place);
  }
  if (classA == ExtClass::kZero) {
    const Unpacked y = unpackFinite(b);
    return roundPackExtended(bSign, y.exponent, y.significand, 0, place);
  }

  Unpacked x = unpackFinite(a);
  Unpacked y = unpackFinite(b);
  y.sign = bSign;
  // Let x be the operand of the larger magnitude.
  if (x.exponent < y.exponent || (x.exponent == y.exponent && x.significand < y.significand)) {
    std::swap(x, y);
  }
  // y's significand aligned to x's scale, in 128 bits, with the bits shifted
  // out of reach ORed into the lowest one.
  const std::int32_t shift = x.exponent - y.exponent;
  Uint128 aligned = 0;
  if (shift < 128) {
    const Uint128 full = static_cast<Uint128>(y.significand) << 64;
    const auto count = static_cast<unsigned>(shift);
    aligned = full >> count;
    if (shift > 0 && (full & ((static_cast<Uint128>(1) << count) - 1u)) != 0) {
      aligned |= 1u;
    }
  } else {
    aligned = 1;
  }
  const Uint128 larger = static_cast<Uint128>(x.significand) << 64;
  std::int32_t exponent = x.exponent;
  Uint128 result = 0;
  if (x.sign == y.sign) {
    result = larger + aligned;
    if (result < larger) {  // carried out of 128 bits
      const bool lost = (result & 1u) != 0;
      result = (result >> 1) | (static_cast<Uint128>(1) << 127) | (lost ? 1u : 0u);
      ++exponent;
    }
  } else {
    result = larger - aligned;
    if (result == 0) {
      return zero(false);
    }
    const int zeros = countLeadingZeros128(result);
    result <<= static_cast<unsigned>(zeros);
    exponent -= zeros;
  }
  return roundPackExtended(x.sign, exponent, static_cast<std::uint64_t>(result >> 64),
                           static_cast<std::uint64_t>(result), place);
}

}  // namespace

Extended addFull(Extended a, Extended b) {
  return addSigned(a, b, extSign(b), PROGONKA_CALLER_PLACE());
}

Extended subFull(Extended a, Extended b) {
  return addSigned(a, b, !extSign(b), PROGONKA_CALLER_PLACE());
}

}  // namespace progonka::detail
