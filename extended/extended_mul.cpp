// Multiplication.
#include "base/place.h"
#include "extended/extended_internal.h"

namespace progonka::detail {

Extended mulFull(Extended a, Extended b) {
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
  const Unpacked x = unpackFinite(a);
  const Unpacked y = unpackFinite(b);
  // Both significands are in [2^63, 2^64), so the product is in [2^126, 2^128).
  Uint128 product = static_cast<Uint128>(x.significand) * y.significand;
  std::int32_t exponent = x.exponent + y.exponent - kExtendedBias + 1;
  if ((product >> 127) == 0) {
    product <<= 1;
    --exponent;
  }
  return roundPackExtended(sign, exponent, static_cast<std::uint64_t>(product >> 64),
                           static_cast<std::uint64_t>(product), place);
}

}  // namespace progonka::detail
