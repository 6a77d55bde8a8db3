// Multiplication.
#include "extended/extended_internal.h"

namespace progonka::detail {

Extended mulFull(Extended a, Extended b) {
  const void* place = __builtin_return_address(0);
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
  // Both significands are in [2^63, 2^64), so the product is in [2^126, 2^128);
  // roundPackExtended normalizes one below 2^127.
  const Uint128 product = multiply64(x.significand, y.significand);
  return roundPackExtended(sign, x.exponent + y.exponent - kExtendedBias + 1, product.high,
                           product.low, place);
}

}  // namespace progonka::detail
