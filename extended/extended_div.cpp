// Division.
#include "base/place.h"
#include "extended/extended_internal.h"
#include "extended/fpenv.h"

namespace progonka::detail {

namespace {

// a / b for the full operation, whose caller is at `place`.
Extended fullQuotient(Extended a, Extended b, const void* place) {
  const ExtClass classA = classify(a);
  const ExtClass classB = classify(b);
  // NaNs and rejected encodings leave here, so the cases below meet only zeros, infinities and
  // nonzero finite numbers.
  if (const auto special = nonNumberResult(a, classA, b, classB, place)) {
    return *special;
  }
  // Zeros and infinities take this sign too: -1 / +0 gives -infinity, +1 / -infinity gives -0.
  const bool sign = extSign(a) != extSign(b);
  if (classA == ExtClass::kInfinity) {
    if (classB == ExtClass::kInfinity) {
      return invalidResult(place);
    }
    return infinity(sign);
  }
  if (classB == ExtClass::kInfinity) {
    return zero(sign);
  }
  // Tested after the infinite dividend, so infinity / 0 returns an infinity without raising
  // divide-by-zero, and 0 / 0 is invalid instead.
  if (classB == ExtClass::kZero) {
    if (classA == ExtClass::kZero) {
      return invalidResult(place);
    }
    fpRaise(kFpDivideByZero, place);
    return infinity(sign);
  }
  if (classA == ExtClass::kZero) {
    return zero(sign);
  }
  return roundPackExtended(quotientOf(unpackFinite(a), unpackFinite(b)), place);
}

}  // namespace

#if defined(__wasm__)
Extended divWords(std::uint64_t aSignificand, std::uint16_t aSignExponent,
                  std::uint64_t bSignificand, std::uint16_t bSignExponent) {
  return fullQuotient(Extended{aSignificand, aSignExponent}, Extended{bSignificand, bSignExponent},
                      PROGONKA_CALLER_PLACE());
}
#else
Extended divFull(Extended a, Extended b) {
  // The place is taken here and handed down, because inside fullQuotient the caller would be this
  // function.
  return fullQuotient(a, b, PROGONKA_CALLER_PLACE());
}
#endif

}  // namespace progonka::detail
