// Shared pieces of the software extended arithmetic: the one routine that
// rounds an exact result to 64 bits and packs it, and the unpacking of a
// finite operand; beside them the rules for operands that are not numbers.
#pragma once

#include <cstdint>

#include "extended/extended.h"
#include "extended/non_numbers.h"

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

// A finite nonzero value as sign, normalized significand and the biased
// exponent it would have (at most 0 for a denormal).
struct Unpacked {
  bool sign;
  std::int32_t exponent;
  std::uint64_t significand;
};

Unpacked unpackFinite(Extended v);

}  // namespace progonka::detail
