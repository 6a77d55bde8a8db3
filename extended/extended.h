// The 80-bit extended real, computed in software so that every machine gets
// the same bits.
//
// Layout (as stored in 10 bytes): bytes 0-7 hold the 64-bit significand,
// least significant byte first, with an explicit integer bit (bit 63);
// bytes 8-9 hold a 16-bit word whose top bit is the sign and whose other
// 15 bits are the exponent, biased by 16383. Exponent 0 is zero or a
// denormal, 32767 an infinity or a NaN.
//
// Every operation rounds its exact result once to a 64-bit significand,
// to nearest with ties to even, and raises the IEEE 754 status flags in the
// floating-point settings (fpenv.h). An unmasked invalid operation, division
// by zero or overflow stops the program with run-time error 207, 200 or 205.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace progonka {

struct Extended {
  std::uint64_t significand = 0;   // bit 63 is the explicit integer bit
  std::uint16_t signExponent = 0;  // bit 15 sign, bits 0-14 biased exponent
};

inline constexpr std::uint16_t kExtendedBias = 16383;
inline constexpr std::uint16_t kExtendedMaxExponent = 32767;
// The two fields of the sign-and-exponent word.
inline constexpr std::uint16_t kExtendedSignBit = 0x8000;
inline constexpr std::uint16_t kExtendedExponentMask = 0x7FFF;

// Construction and inspection.
constexpr Extended extFromParts(std::uint64_t significand, std::uint16_t signExponent) {
  return Extended{significand, signExponent};
}
Extended extFromBytes(std::span<const std::uint8_t, 10> bytes);
std::array<std::uint8_t, 10> extToBytes(Extended value);
constexpr bool extSign(Extended v) {
  return (v.signExponent & kExtendedSignBit) != 0;
}
constexpr std::uint16_t extExponent(Extended v) {
  return static_cast<std::uint16_t>(v.signExponent & kExtendedExponentMask);
}
// The sign-and-exponent word of a sign and a biased exponent (0 to 32767).
constexpr std::uint16_t extSignExponent(bool sign, std::uint32_t exponent) {
  return static_cast<std::uint16_t>((sign ? kExtendedSignBit : 0u) | exponent);
}

// Kinds of value, as the operations tell them apart (no flags): an exact
// zero of either sign; a normal number (integer bit set, exponent 1 to
// 32766); a finite number (a zero, a denormal or a normal number), which
// times a zero gives a zero. An infinity, a NaN and an encoding the x87
// rejects are none of these.
constexpr bool extIsZero(Extended v) {
  return (v.significand | extExponent(v)) == 0;
}
constexpr bool extIsNormal(Extended v) {
  return (v.significand >> 63) != 0 && extExponent(v) - 1u < kExtendedMaxExponent - 1u;
}
constexpr bool extIsFinite(Extended v) {
  return extExponent(v) == 0 || extIsNormal(v);
}

// Exact zero products. a * b is an exact zero, raising nothing, when one of
// them is a zero and the other finite (its sign the product of the signs).
// Such a zero added to c gives c itself and raises nothing when c is a
// normal number or +0 (c + 0 = c, +0 + -0 = +0): c absorbs it. Every other
// sum with it (a -0, a denormal, an infinity, a NaN, an encoding the x87
// rejects) is computed as any sum is.
constexpr bool extProductIsZero(Extended a, Extended b) {
  return (extIsZero(a) && extIsFinite(b)) || (extIsZero(b) && extIsFinite(a));
}
constexpr bool extIsPlusZero(Extended c) {
  return (c.significand | c.signExponent) == 0;
}
constexpr bool extAbsorbsZero(Extended c) {
  return extIsPlusZero(c) || extIsNormal(c);
}
// Whether every one of the cells absorbs such a zero: the quickest answer
// where all of them are +0, as most are in a sparse table.
constexpr bool extAllAbsorbZero(std::span<const Extended> cells) {
  std::uint64_t significands = 0;  // +0 is the one value with no bit set
  std::uint16_t signExponents = 0;
#pragma GCC unroll 4
  for (const Extended& c : cells) {
    significands |= c.significand;
    signExponents = static_cast<std::uint16_t>(signExponents | c.signExponent);
  }
  if ((significands | signExponents) == 0) {
    return true;
  }
  bool all = true;
  for (const Extended& c : cells) {
    all &= extAbsorbsZero(c);
  }
  return all;
}

// The terms b_0 .. b_31 of the products a * b_j of one factor a, by kind, one
// bit for each j: so that for many factors the exact zero products among
// them are known without looking at each term again.
struct ZeroProductTerms {
  std::uint32_t zeros = 0;    // the j where b_j is a zero
  std::uint32_t finites = 0;  // the j where b_j is finite
};
constexpr void extNoteTerm(ZeroProductTerms& terms, int j, Extended b) {
  const std::uint32_t bit = 1u << j;
  terms.zeros |= extIsZero(b) ? bit : 0u;
  terms.finites |= extIsFinite(b) ? bit : 0u;
}
// The j for which a * b_j is an exact zero (extProductIsZero).
constexpr std::uint32_t extZeroProducts(const ZeroProductTerms& terms, Extended a) {
  if (extIsZero(a)) {
    return terms.finites;
  }
  return extIsFinite(a) ? terms.zeros : 0u;
}

// Exact conversions from small integers.
Extended extFromInt32(std::int32_t value);
inline Extended extFromInt16(std::int16_t value) {
  return extFromInt32(value);
}

// Exact sign operations (no flags, no exceptions, NaNs included).
constexpr Extended extNeg(Extended v) {
  return Extended{v.significand, static_cast<std::uint16_t>(v.signExponent ^ kExtendedSignBit)};
}
constexpr Extended extAbs(Extended v) {
  return Extended{v.significand, extExponent(v)};
}

// The four operations, each rounded once (defined in extended_inline.h).
[[gnu::always_inline]] inline Extended extAdd(Extended a, Extended b);
[[gnu::always_inline]] inline Extended extSub(Extended a, Extended b);
[[gnu::always_inline]] inline Extended extMul(Extended a, Extended b);
[[gnu::always_inline]] inline Extended extDiv(Extended a, Extended b);
// (a * b) + c: two rounded operations, the same result and flags as the
// product and then the sum, in one call that hands the one to the other
// without packing it (not a fused multiply-add, which rounds once).
[[gnu::always_inline]] inline Extended extMulThenAdd(Extended a, Extended b, Extended c);

// Comparisons as IEEE 754 quiet predicates: a NaN (or an encoding the x87
// treats as invalid) compares unordered, so every one of these is false for
// it, and +0 equals -0. They raise invalid for a signalling NaN or such an
// encoding only, as the x87's unordered compare does. extIsNaN is true for
// exactly the values that compare unordered with themselves; it raises
// nothing.
bool extEqual(Extended a, Extended b);
bool extLess(Extended a, Extended b);
bool extLessEqual(Extended a, Extended b);
bool extIsNaN(Extended v);

// Round to an integral value, ties to even (result is an Extended).
Extended extRoundToIntegral(Extended v);
// Exact conversion of an integral, non-negative value below 2^64.
std::uint64_t extToUint64(Extended integral);

// Natural exponential, correctly rounded to nearest.
Extended extExp(Extended x);

// Operators, so that formulas read as written. Each is one rounded operation;
// C++ evaluates user-defined operators in exactly the grouping written.
// They are always inlined, so that a failing operation reports its place in
// the code that wrote the formula.
[[gnu::always_inline]] inline Extended operator+(Extended a, Extended b) {
  return extAdd(a, b);
}
[[gnu::always_inline]] inline Extended operator-(Extended a, Extended b) {
  return extSub(a, b);
}
[[gnu::always_inline]] inline Extended operator*(Extended a, Extended b) {
  return extMul(a, b);
}
[[gnu::always_inline]] inline Extended operator/(Extended a, Extended b) {
  return extDiv(a, b);
}
inline Extended operator-(Extended a) {
  return extNeg(a);
}

// Bit-for-bit identity (not the numeric equality of extEqual).
constexpr bool extIdentical(Extended a, Extended b) {
  return a.significand == b.significand && a.signExponent == b.signExponent;
}

}  // namespace progonka

#include "extended/extended_inline.h"
