// Shared pieces of the software extended arithmetic's full paths: the
// rounding of an exact result at every exponent and the unpacking of a
// finite operand; beside them the rules for operands that are not numbers.
#pragma once

#include "extended/extended.h"
#include "extended/non_numbers.h"

namespace progonka::detail {

// Rounds and packs an exact result (extended_inline.h) to nearest, ties to
// even, with gradual underflow: exponent may be <= 0 (a denormal or
// underflow) or >= 32767 (overflow to infinity). Raises overflow, underflow
// and inexact as the x87 does, through fpRaise(..., place). Underflow is
// raised for a result that is tiny after rounding (below 2^-16382 when
// rounded to 64 bits with an unbounded exponent) and inexact.
Extended roundPackExtended(Exact value, const void* place);

// A finite nonzero operand's parts, a denormal's significand normalized.
Parts unpackFinite(Extended v);

// An operand's parts as an exact result, for an operation that gives the
// operand itself.
constexpr Exact exactOf(Parts v) {
  return Exact{v.significand, 0, v.exponent, v.signBit};
}

}  // namespace progonka::detail
