// Multiplication.
#include "base/place.h"
#include "extended/extended_internal.h"

namespace progonka::detail {

Extended mulWords(std::uint64_t aSignificand, std::uint16_t aSignExponent,
                  std::uint64_t bSignificand, std::uint16_t bSignExponent) {
  const Extended a{aSignificand, aSignExponent};
  const Extended b{bSignificand, bSignExponent};
  const void* place = PROGONKA_CALLER_PLACE();
  const ExtClass classA = classify(a);
  const ExtClass classB = classify(b);
  if (const auto special = nonNumberResult(a, classA, b, classB, place)) {
    return *special;
  }
  const bool sign = extSign(a) != extSign(b);
  if (classA == ExtClass::kInfinity || classB == ExtClass::kInfinity) {
    if (classA == ExtClass::kZero || classB == ExtClass::kZero) {
      return invalidResult(place);
    }
    return infinity(sign);
  }
  if (classA == ExtClass::kZero || classB == ExtClass::kZero) {
    return zero(sign);
  }
  return roundPackExtended(productOf(unpackFinite(a), unpackFinite(b)), place);
}

}  // namespace progonka::detail
