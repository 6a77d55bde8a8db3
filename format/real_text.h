// The scientific text of an extended real, in two steps: the decimal step
// turns the value and a digit count into a sign, a digit string and a
// decimal exponent; the layout step writes them as text. Every multiplication,
// division and rounding of the decimal step is one extended operation, and
// their order fixes the last digits.
#pragma once

#include <array>
#include <cstdint>

#include "base/fixed_text.h"
#include "extended/extended.h"

namespace progonka {

inline constexpr int kMaxRealDigits = 18;

// A real in decimal: an infinity, a NaN, or sign, digits and exponent.
struct DecimalReal {
  enum class Kind : std::uint8_t { kNumber, kInfinity, kNaN };
  Kind kind = Kind::kNumber;
  bool negative = false;
  // Up to 18 decimal digits (0..9), most significant first; reading past
  // `length` yields 0 (a zero or a denormal has no digits at all).
  std::array<std::uint8_t, kMaxRealDigits> digits{};
  int length = 0;
  std::int16_t exponent = 0;  // the power of ten of the first digit

  [[nodiscard]] constexpr std::uint8_t digitAt(int position) const {
    return position < length ? digits[static_cast<std::size_t>(position)] : std::uint8_t{0};
  }
};

// The scientific text of a real: at most 26 characters, no blanks in front.
using RealText = FixedText<26>;

// The decimal step: `value` rounded to `digits` (2 to 18) significant digits.
DecimalReal realToDecimal(Extended value, int digits);
// The layout step: sign or blank, one digit, "." and digits - 1 more, "E",
// the exponent's sign and four digits; "INF", "-INF" or "NAN" alone.
RealText layoutScientific(const DecimalReal& decimal, int digits);
// Both steps.
RealText realToText(Extended value, int digits);

Extended scaleByPowerOfTen(Extended x, std::int16_t n);

}  // namespace progonka
