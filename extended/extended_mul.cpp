// Multiplication.
#include "base/place.h"
#include "extended/extended_internal.h"

namespace progonka::detail {

namespace {

// a * b for the full operation, whose caller is at `place`.
Extended fullProduct(Extended a, Extended b, const void* place) {
  const ExtClass classA = classify(a);
  const ExtClass classB = classify(b);
  // Must come first: once NaNs and rejected encodings are settled here, the cases below deal only
  // with zeros, finite numbers and infinities.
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
  // Zeros leave before unpackFinite, which needs a nonzero operand to normalize.
  if (classA == ExtClass::kZero || classB == ExtClass::kZero) {
    return zero(sign);
  }
  // The exponent may lie far outside the normal range, from -16507 (smallest denormal squared, -62
  // - 62 - 16383 + 1 - 1) up to 49150, so roundPackExtended settles underflow and overflow.
  return roundPackExtended(productOf(unpackFinite(a), unpackFinite(b)), place);
}

}  // namespace

#if defined(__wasm__)
Extended mulWords(std::uint64_t aSignificand, std::uint16_t aSignExponent,
                  std::uint64_t bSignificand, std::uint16_t bSignExponent) {
  return fullProduct(Extended{aSignificand, aSignExponent}, Extended{bSignificand, bSignExponent},
                     PROGONKA_CALLER_PLACE());
}
#else
// The caller's place is taken here, in the function the user's code calls directly, and handed
// down.
Extended mulFull(Extended a, Extended b) {
  return fullProduct(a, b, PROGONKA_CALLER_PLACE());
}
#endif

}  // namespace progonka::detail
