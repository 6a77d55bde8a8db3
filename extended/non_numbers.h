// The x87's rules (387 and later) for operands that are not finite numbers:
// the classes of the encodings, the encodings it rejects as invalid, its
// default NaN and the NaN it propagates. Every operation of the arithmetic
// settles such operands here.
#pragma once

#include <cstdint>
#include <optional>

#include "extended/extended.h"

namespace progonka::detail {

inline constexpr std::uint64_t kQuietBit = 0x4000000000000000u;

enum class ExtClass : std::uint8_t {
  kZero,
  kFinite,  // normal, denormal or pseudo-denormal
  kInfinity,
  kQuietNaN,
  kSignalingNaN,
  kUnsupported,  // unnormal, pseudo-zero, pseudo-infinity, pseudo-NaN
};

constexpr ExtClass classify(Extended v) {
  const std::uint32_t exponent = extExponent(v);
  const bool integerBit = (v.significand & kIntegerBit) != 0;
  if (exponent == 0) {
    return v.significand == 0 ? ExtClass::kZero : ExtClass::kFinite;
  }
  if (!integerBit) {
    return ExtClass::kUnsupported;
  }
  if (exponent != kExtendedMaxExponent) {
    return ExtClass::kFinite;
  }
  if ((v.significand & ~kIntegerBit) == 0) {
    return ExtClass::kInfinity;
  }
  return (v.significand & kQuietBit) != 0 ? ExtClass::kQuietNaN : ExtClass::kSignalingNaN;
}

constexpr bool isNaNClass(ExtClass c) {
  return c == ExtClass::kQuietNaN || c == ExtClass::kSignalingNaN;
}

// The real indefinite: the x87's answer to an invalid operation.
inline constexpr Extended kDefaultNaN{0xC000000000000000u,
                                      extSignExponent(true, kExtendedMaxExponent)};

// Result of an invalid operation: raises invalid, gives the real indefinite.
Extended invalidResult(const void* place);

// Result when at least one operand is a NaN and none is unsupported: the
// quiet NaN among them with the larger significand (a quiet one before a
// signalling one, the positive one of two equal ones), made quiet; raises
// invalid when either is signalling.
Extended propagateNaN(Extended a, ExtClass classA, Extended b, ExtClass classB, const void* place);

// The result of a two-operand operation when either operand is not a number:
// an unsupported encoding makes it invalid, else a NaN is propagated. Empty
// when both operands are numbers.
std::optional<Extended> nonNumberResult(Extended a, ExtClass classA, Extended b, ExtClass classB,
                                        const void* place);

// The same for an operation of one operand.
inline std::optional<Extended> nonNumberResult(Extended v, ExtClass kind, const void* place) {
  return nonNumberResult(v, kind, v, kind, place);
}

constexpr Extended infinity(bool sign) {
  return Extended{kIntegerBit, extSignExponent(sign, kExtendedMaxExponent)};
}
constexpr Extended zero(bool sign) {
  return Extended{0, extSignExponent(sign, 0)};
}

}  // namespace progonka::detail
