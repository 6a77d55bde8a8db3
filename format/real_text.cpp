// The scientific text of an extended real.
//
// The value is scaled by a power of ten into an 18-digit integer, which is
// cut and rounded to the digits shown; the text is then laid out from the
// sign, the digits and the exponent.
#include "format/real_text.h"

#include <array>
#include <cassert>
#include <cstdint>

#include "extended/extended.h"
#include "extended/fpenv.h"

namespace progonka {
namespace {

// 10^0 ... 10^7, exact.
constexpr std::array<std::int32_t, 8> kSmallPowers = {1,     10,     100,     1000,
                                                      10000, 100000, 1000000, 10000000};

// Index k holds the extended value nearest to 10^(8 * 2^k), ties to even.
constexpr std::array<Extended, 10> kLargePowers = {
    extFromParts(0xBEBC200000000000u, 0x4019),  // 10^8
    extFromParts(0x8E1BC9BF04000000u, 0x4034),  // 10^16
    extFromParts(0x9DC5ADA82B70B59Eu, 0x4069),  // 10^32
    extFromParts(0xC2781F49FFCFA6D5u, 0x40D3),  // 10^64
    extFromParts(0x93BA47C980E98CE0u, 0x41A8),  // 10^128
    extFromParts(0xAA7EEBFB9DF9DE8Eu, 0x4351),  // 10^256
    extFromParts(0xE319A0AEA60E91C7u, 0x46A3),  // 10^512
    extFromParts(0xC976758681750C17u, 0x4D48),  // 10^1024
    extFromParts(0x9E8B3B5DC53D5DE5u, 0x5A92),  // 10^2048
    extFromParts(0xC46052028A20979Bu, 0x7525),  // 10^4096
};
constexpr Extended kPower4096 = kLargePowers[9];

// 10^18, exact: the first value with 19 digits.
constexpr Extended kDigitLimit = extFromParts(0xDE0B6B3A76400000u, 0x403A);

constexpr int kMaxDigits = kMaxRealDigits;

// Rounds the 18-digit string to `count` digits, half up, decided by the
// digit at position `count` alone. A carry out of the first digit leaves the
// single digit 1 and raises the exponent.
void roundDigits(DecimalReal& s, int count) {
  if (count >= kMaxDigits) {
    return;
  }
  const std::uint8_t cut = s.digitAt(count);
  if (s.length > count) {
    s.length = count;
  }
  if (cut < 5) {
    return;
  }
  int position = count - 1;
  while (true) {
    if (position < 0) {
      s.digits[0] = 1;
      s.length = 1;
      s.exponent = static_cast<std::int16_t>(s.exponent + 1);
      return;
    }
    auto& digit = s.digits[static_cast<std::size_t>(position)];
    digit = static_cast<std::uint8_t>(digit + 1);
    if (digit <= 9) {
      return;
    }
    // The digit passed 9: it is removed and the carry moves left.
    s.length = position;
    --position;
  }
}

}  // namespace

Extended scaleByPowerOfTen(Extended x, std::int16_t n) {
  int count = n;
  if (count > 4096) {
    x = extMul(x, kPower4096);
    count -= 4096;
  }
  if (count < -4096) {
    x = extDiv(x, kPower4096);
    count += 4096;
  }
  if (count == 0) {
    return x;
  }
  const unsigned magnitude = static_cast<unsigned>(count < 0 ? -count : count);
  Extended factor = extFromInt32(kSmallPowers[magnitude % 8]);
  unsigned bits = magnitude / 8;
  for (std::size_t k = 0; bits != 0; ++k, bits >>= 1) {
    if ((bits & 1u) != 0) {
      factor = extMul(factor, kLargePowers[k]);
    }
  }
  return count > 0 ? extMul(x, factor) : extDiv(x, factor);
}

DecimalReal realToDecimal(Extended value, int digits) {
  assert(digits >= 2 && digits <= kMaxDigits);
  const FpMaskAllScope maskAll;
  DecimalReal s;
  s.negative = extSign(value);
  const std::uint16_t biased = extExponent(value);

  if (biased == kExtendedMaxExponent) {
    // Infinity or NaN, told apart by the top 16 bits of the significand.
    s.kind = (value.significand >> 48) == 0x8000u ? DecimalReal::Kind::kInfinity
                                                  : DecimalReal::Kind::kNaN;
    return s;
  }
  if (biased == 0) {
    // A zero or a denormal: no digits, exponent 0.
    return s;
  }
  // Estimate of the decimal exponent: the high half of e * 19728, never
  // more than one too low.
  const std::int32_t e = static_cast<std::int32_t>(biased) - kExtendedBias;
  s.exponent = static_cast<std::int16_t>((e * 19728) >> 16);
  Extended y = scaleByPowerOfTen(extAbs(value), static_cast<std::int16_t>(17 - s.exponent));
  y = extRoundToIntegral(y);
  if (extLessEqual(kDigitLimit, y)) {
    y = extDiv(y, extFromInt32(10));
    s.exponent = static_cast<std::int16_t>(s.exponent + 1);
    y = extRoundToIntegral(y);
  }
  std::uint64_t integer = extToUint64(y);
  for (int position = kMaxDigits - 1; position >= 0; --position) {
    s.digits[static_cast<std::size_t>(position)] = static_cast<std::uint8_t>(integer % 10);
    integer /= 10;
  }
  s.length = kMaxDigits;
  roundDigits(s, digits);
  return s;
}

RealText layoutScientific(const DecimalReal& decimal, int digits) {
  RealText text;
  switch (decimal.kind) {
    case DecimalReal::Kind::kInfinity:
      return text.append(decimal.negative ? "-INF" : "INF");
    case DecimalReal::Kind::kNaN:
      return text.append("NAN");
    case DecimalReal::Kind::kNumber:
      break;
  }
  text.append(decimal.negative ? '-' : ' ');
  text.append(static_cast<char>('0' + decimal.digitAt(0)));
  text.append('.');
  for (int position = 1; position < digits; ++position) {
    text.append(static_cast<char>('0' + decimal.digitAt(position)));
  }
  text.append('E');
  text.append(decimal.exponent < 0 ? '-' : '+');
  const int magnitude = decimal.exponent < 0 ? -decimal.exponent : decimal.exponent;
  text.decimal(static_cast<std::uint64_t>(magnitude), 4);
  return text;
}

RealText realToText(Extended value, int digits) {
  return layoutScientific(realToDecimal(value, digits), digits);
}

}  // namespace progonka
