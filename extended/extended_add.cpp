// Addition and subtraction.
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
  const Uint128 aligned =
      shiftRightJam(Uint128{y.significand, 0}, static_cast<unsigned>(x.exponent - y.exponent));
  const Uint128 larger{x.significand, 0};
  std::int32_t exponent = x.exponent;
  Uint128 result{};
  if (x.sign == y.sign) {
    result = add(larger, aligned);
    if (result.high < x.significand) {  // carried out of 128 bits
      result = shiftRightJam(result, 1);
      result.high |= kIntegerBit;
      ++exponent;
    }
  } else {
    result = subtract(larger, aligned);
    if (result.high == 0 && result.low == 0) {
      return zero(false);
    }
  }
  // roundPackExtended normalizes a difference that lost its leading bits.
  return roundPackExtended(x.sign, exponent, result.high, result.low, place);
}

}  // namespace

Extended addFull(Extended a, Extended b) {
  return addSigned(a, b, extSign(b), __builtin_return_address(0));
}

Extended subFull(Extended a, Extended b) {
  return addSigned(a, b, !extSign(b), __builtin_return_address(0));
}

}  // namespace progonka::detail
