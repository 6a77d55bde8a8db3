// A small unsigned big integer for tests: enough to hold exact powers of ten
// and exact binary fractions of extended reals, and to round a ratio of two
// of them to the nearest extended value.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "extended/extended.h"

namespace progonka::testing {

// Little-endian 32-bit limbs, no leading zero limbs.
struct BigInt {
  // Zero is the empty vector. bitLength and compare rely on the top limb being nonzero, so results
  // that may gain zero limbs at the top go through trim.
  std::vector<std::uint32_t> limbs;
};

inline void trim(BigInt& a) {
  while (!a.limbs.empty() && a.limbs.back() == 0) {
    a.limbs.pop_back();
  }
}

inline BigInt bigFromU64(std::uint64_t v) {
  BigInt a;
  // Low half first: 5 gives {5, 0}, which trim cuts to {5}, and 0 ends up empty.
  a.limbs = {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
  trim(a);
  return a;
}

inline bool isZero(const BigInt& a) {
  return a.limbs.empty();
}

inline std::size_t bitLength(const BigInt& a) {
  if (a.limbs.empty()) {
    return 0;
  }
  // Limbs below the top count in full and the loop adds the used bits of the top one: 2^32 is {0,
  // 1}, so 32 + 1 = 33.
  std::size_t bits = 32 * (a.limbs.size() - 1);
  for (std::uint32_t top = a.limbs.back(); top != 0; top >>= 1) {
    ++bits;
  }
  return bits;
}

inline void mulSmall(BigInt& a, std::uint32_t m) {
  std::uint64_t carry = 0;
  for (auto& limb : a.limbs) {
    const std::uint64_t t = std::uint64_t{limb} * m + carry;
    limb = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  if (carry != 0) {
    a.limbs.push_back(static_cast<std::uint32_t>(carry));
  }
  // Needed for m = 0, which turns the limbs into zeros.
  trim(a);
}

inline BigInt mul(const BigInt& a, const BigInt& b) {
  BigInt r;
  r.limbs.assign(a.limbs.size() + b.limbs.size(), 0);
  for (std::size_t i = 0; i < a.limbs.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.limbs.size(); ++j) {
      // Cannot overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) = 2^64 - 1.
      const std::uint64_t t = std::uint64_t{a.limbs[i]} * b.limbs[j] + r.limbs[i + j] + carry;
      r.limbs[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    // Earlier rows end one limb lower, so this limb is still 0 and can be assigned.
    r.limbs[i + b.limbs.size()] = static_cast<std::uint32_t>(carry);
  }
  trim(r);
  return r;
}

inline BigInt shiftLeft(const BigInt& a, std::size_t bits) {
  if (isZero(a)) {
    return a;
  }
  BigInt r;
  const std::size_t whole = bits / 32;
  const unsigned part = static_cast<unsigned>(bits % 32);
  r.limbs.assign(whole, 0);
  std::uint32_t carry = 0;
  for (const auto limb : a.limbs) {
    // Shifting a 32-bit limb by 32 is undefined, so whole-limb shifts copy it and carry nothing.
    r.limbs.push_back(part == 0 ? limb : (limb << part) | carry);
    carry = part == 0 ? 0 : limb >> (32 - part);
  }
  r.limbs.push_back(carry);
  trim(r);
  return r;
}

inline int compare(const BigInt& a, const BigInt& b) {
  if (a.limbs.size() != b.limbs.size()) {
    // Valid only because neither number has leading zero limbs.
    return a.limbs.size() < b.limbs.size() ? -1 : 1;
  }
  for (std::size_t i = a.limbs.size(); i-- > 0;) {
    if (a.limbs[i] != b.limbs[i]) {
      return a.limbs[i] < b.limbs[i] ? -1 : 1;
    }
  }
  return 0;
}

// a - b for a >= b.
inline BigInt sub(const BigInt& a, const BigInt& b) {
  BigInt r = a;
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < r.limbs.size(); ++i) {
    std::int64_t t = std::int64_t{r.limbs[i]} - borrow -
                     (i < b.limbs.size() ? std::int64_t{b.limbs[i]} : std::int64_t{0});
    borrow = t < 0 ? 1 : 0;
    // A negative t gets 2^32 back: in {0, 1} - {1} the low limb is -1, stored as FFFFFFFF, and the
    // borrow clears the upper limb.
    r.limbs[i] = static_cast<std::uint32_t>(t + (borrow << 32));
  }
  trim(r);
  return r;
}

inline BigInt add(const BigInt& a, const BigInt& b) {
  const BigInt& longer = a.limbs.size() >= b.limbs.size() ? a : b;
  const BigInt& shorter = a.limbs.size() >= b.limbs.size() ? b : a;
  BigInt r = longer;
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < r.limbs.size(); ++i) {
    const std::uint64_t t =
        std::uint64_t{r.limbs[i]} + (i < shorter.limbs.size() ? shorter.limbs[i] : 0u) + carry;
    r.limbs[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  if (carry != 0) {
    r.limbs.push_back(static_cast<std::uint32_t>(carry));
  }
  // No trim needed: if the top limb wraps to zero, the carry is pushed above it.
  return r;
}

inline BigInt powerOfTen(unsigned exponent) {
  BigInt r = bigFromU64(1);
  for (unsigned i = 0; i < exponent; ++i) {
    mulSmall(r, 10);
  }
  return r;
}

// The positive normal extended value nearest to num / den, ties to even.
inline Extended nearestExtended(const BigInt& num, const BigInt& den) {
  // Find s with 2^63 <= num * 2^s / den < 2^64.
  long s = 63 - (static_cast<long>(bitLength(num)) - static_cast<long>(bitLength(den)));
  BigInt n;
  BigInt d;
  while (true) {
    // A negative s scales den instead, so both sides stay integers.
    n = s >= 0 ? shiftLeft(num, static_cast<std::size_t>(s)) : num;
    d = s >= 0 ? den : shiftLeft(den, static_cast<std::size_t>(-s));
    // The bit lengths already put the ratio between 2^62 and 2^64. For 1/3, s starts at 64, 2^64 /
    // 3 is below 2^63, and s becomes 65. Neither number may be zero, as no s would then meet both
    // bounds.
    if (compare(n, shiftLeft(d, 64)) >= 0) {
      --s;
    } else if (compare(n, shiftLeft(d, 63)) < 0) {
      ++s;
    } else {
      break;
    }
  }
  // Binary long division; n is left holding the remainder, less than d.
  std::uint64_t q = 0;
  for (int bit = 63; bit >= 0; --bit) {
    const BigInt part = shiftLeft(d, static_cast<std::size_t>(bit));
    if (compare(n, part) >= 0) {
      n = sub(n, part);
      q |= std::uint64_t{1} << bit;
    }
  }
  const int half = compare(shiftLeft(n, 1), d);
  if (half > 0 || (half == 0 && (q & 1) != 0)) {
    ++q;
    // Rounding up 2^64 - 1 wraps to 0; the true value 2^64 is 2^63 with s one lower.
    if (q == 0) {
      q = std::uint64_t{1} << 63;
      --s;
    }
  }
  // The ratio is q * 2^-s and the format means q * 2^(e - 16383 - 63). For 1/1, s = 63 and e =
  // 16383.
  return extFromParts(q, static_cast<std::uint16_t>(16383 + 63 - s));
}

}  // namespace progonka::testing
