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
  // A zero operand: the other one, a denormal packed anew.
  if (classB == ExtClass::kZero) {
    return roundPackExtended(exactOf(unpackFinite(a)), place);
  }
  Parts y = unpackFinite(b);
  y.signBit = extSignExponent(bSign, 0);
  if (classA == ExtClass::kZero) {
    return roundPackExtended(exactOf(y), place);
  }
  return roundPackExtended(sumOf(unpackFinite(a), y), place);
}

}  // namespace

#if defined(__wasm__)
Extended addWords(std::uint64_t aSignificand, std::uint16_t aSignExponent,
                  std::uint64_t bSignificand, std::uint16_t bSignExponent) {
  const Extended b{bSignificand, bSignExponent};
  return addSigned(Extended{aSignificand, aSignExponent}, b, extSign(b), PROGONKA_CALLER_PLACE());
}

Extended subWords(std::uint64_t aSignificand, std::uint16_t aSignExponent,
                  std::uint64_t bSignificand, std::uint16_t bSignExponent) {
  const Extended b{bSignificand, bSignExponent};
  return addSigned(Extended{aSignificand, aSignExponent}, b, !extSign(b), PROGONKA_CALLER_PLACE());
}
#else
Extended addFull(Extended a, Extended b) {
  return addSigned(a, b, extSign(b), PROGONKA_CALLER_PLACE());
}

Extended subFull(Extended a, Extended b) {
  return addSigned(a, b, !extSign(b), PROGONKA_CALLER_PLACE());
}
#endif

}  // namespace progonka::detail
