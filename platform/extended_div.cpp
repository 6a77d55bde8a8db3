// Division.
#include "platform/extended_internal.h"
#include "platform/fpenv.h"

namespace progonka::detail {

// Special operands are settled first, so the long division at the end sees only finite nonzero
// values and never divides by a zero significand.
Extended divFull(Extended a, Extended b) {
  const void* place = __builtin_return_address(0);
  const ExtClass classA = classify(a);
  const ExtClass classB = classify(b);
  if (const auto special = nonNumberResult(a, classA, b, classB, place)) {
    return *special;
  }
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
  // Infinity over zero has already returned above, so division by zero is raised only for a finite
  // nonzero dividend.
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
  const Unpacked x = unpackFinite(a);
  const Unpacked y = unpackFinite(b);
  // x * 2^63 / y lies in (2^62, 2^64); the remainder gives 64 more bits, and
  // what is left of it the sticky bit.
  const Uint128 numerator = static_cast<Uint128>(x.significand) << 63;
  auto high = static_cast<std::uint64_t>(numerator / y.significand);
  const auto remainder = static_cast<std::uint64_t>(numerator % y.significand);
  const Uint128 next = static_cast<Uint128>(remainder) << 64;
  auto low = static_cast<std::uint64_t>(next / y.significand);
  const bool sticky = static_cast<std::uint64_t>(next % y.significand) != 0;
  std::int32_t exponent = x.exponent - y.exponent + kExtendedBias;
  // A dividend significand smaller than the divisor's leaves bit 63 clear. For 1 / 1.5, high is
  // 0x5555555555555555; the shift makes it 0xAAAAAAAAAAAAAAAA and the exponent drops by one.
  if ((high & kIntegerBit) == 0) {
    high = (high << 1) | (low >> 63);
    low <<= 1;
    --exponent;
  }
  // The sticky bit joins after the shift, so it stays lowest and a leftover remainder cannot pass
  // for an exact tie.
  return roundPackExtended(sign, exponent, high, low | (sticky ? 1u : 0u), place);
}

}  // namespace progonka::detail
