// Shared pieces of the software extended arithmetic: the one routine that
// rounds an exact result to 64 bits and packs it, the classes of the
// encodings and the handling of NaN operands.
#pragma once

#include <cstdint>
#include <optional>

#include "extended/extended.h"

namespace progonka::detail {

// Rounds and packs the exact value
//   (-1)^sign * (sigHigh + sigLow / 2^64) * 2^(exponent - 16383 - 63)
// to nearest, ties to even, with gradual underflow. sigHigh has bit 63 set
// unless the value is zero; any nonzero bits below sigLow are ORed into its
// lowest bit. exponent may be <= 0 (a denormal or underflow) or >= 32767
// (overflow to infinity). Raises overflow, underflow and inexact as the x87
// does, through fpRaise(..., place). Underflow is raised for a result that
// is tiny after rounding (below 2^-16382 when rounded to 64 bits with an
// unbounded exponent) and inexact.
Extended roundPackExtended(bool sign, std::int32_t exponent, std::uint64_t sigHigh,
                           std::uint64_t sigLow, const void* place);

// The classes of the encodings as the x87 (387 and later) sees them.
enum class ExtClass : std::uint8_t {
  kZero,
  kFinite,  // normal, denormal or pseudo-denormal
  kInfinity,
  kQuietNaN,
  kSignalingNaN,
  kUnsupported,  // unnormal, pseudo-zero, pseudo-infinity, pseudo-NaN
};

constexpr ExtClass classify(Extended v) {
  const std::uint32_t exponent = v.signExponent & 0x7FFFu;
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

// A finite nonzero value as sign, normalized significand and the biased
// exponent it would have (at most 0 for a denormal).
struct Unpacked {
  bool sign;
  std::int32_t exponent;
  std::uint64_t significand;
};

Unpacked unpackFinite(Extended v);

inline constexpr Extended kDefaultNaN{0xC000000000000000u, 0xFFFFu};  // real indefinite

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

constexpr Extended infinity(bool sign) {
  return Extended{kIntegerBit, static_cast<std::uint16_t>((sign ? 0x8000u : 0u) | 0x7FFFu)};
}
constexpr Extended zero(bool sign) {
  return Extended{0, static_cast<std::uint16_t>(sign ? 0x8000u : 0u)};
}

}  // namespace progonka::detail
