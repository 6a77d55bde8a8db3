// Shared pieces of the software extended arithmetic: the one routine that
// rounds an exact result to 64 bits and packs it, and the classification of
// the encodings.
#pragma once

#include <cstdint>

#include "platform/extended.h"

namespace progonka::detail {

// Rounds and packs the exact value
//   (-1)^sign * (sigHigh + sigLow / 2^64) * 2^(exponent - 16383 - 63)
// to nearest, ties to even, with gradual underflow. sigHigh has bit 63 set
// unless the value is zero; any nonzero bits below sigLow are ORed into its
// lowest bit. exponent may be <= 0 (a denormal or underflow) or >= 32767
// (overflow to infinity). Raises overflow, underflow and inexact as the x87
// does, through fpRaise(..., place).
Extended roundPackExtended(bool sign, std::int32_t exponent, std::uint64_t sigHigh,
                           std::uint64_t sigLow, const void* place);

}  // namespace progonka::detail
