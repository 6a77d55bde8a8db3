// The 128-bit steps of the arithmetic on pairs of 64-bit words, the same on
// every compiler: the full product of two words, the division of a pair by
// a word, carries, shifts and the leading zeros of a pair. Only the product
// and the division differ by target: where the compiler has a 128-bit
// integer (or the processor one division instruction) they use it; anywhere
// else they work on 32-bit halves. Both ways are always compiled, so that
// the tests hold each against the other on a machine that has both.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

namespace progonka::detail {

// An unsigned 128-bit number: high * 2^64 + low.
struct Uint128 {
  std::uint64_t high;
  std::uint64_t low;
};

constexpr bool operator==(Uint128 a, Uint128 b) {
  return a.high == b.high && a.low == b.low;
}

// high:low / divisor for high < divisor, so that the quotient fits a word.
struct QuotientRemainder {
  std::uint64_t quotient;
  std::uint64_t remainder;
};

namespace halves {

inline constexpr std::uint64_t kHalfMask = 0xFFFFFFFFu;

// a * b from the four products of 32-bit halves, each cross product taking
// the carry of the one before it, so that no sum needs a carry of its own:
// a product of halves plus a half is at most 2^64 - 2^32. (Fewer steps than
// three halves summed in the middle; the page's engines run the
// computation measurably faster with them.)
constexpr Uint128 multiply64(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & kHalfMask;
  const std::uint64_t a1 = a >> 32;
  const std::uint64_t b0 = b & kHalfMask;
  const std::uint64_t b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0;
  // (a1 b0 2^32 + a0 b0) >> 32, then a0 b1 on its lower half: the product's
  // bits 32 to 63 are the lower half of `middle`; the rest goes up.
  const std::uint64_t upper = a1 * b0 + (p00 >> 32);
  const std::uint64_t middle = (upper & kHalfMask) + a0 * b1;
  return Uint128{a1 * b1 + (upper >> 32) + (middle >> 32), (middle << 32) | (p00 & kHalfMask)};
}

// One 32-bit digit of a quotient: (top * 2^32 + next) / divisor, where
// top < divisor, divisor is normalized (bit 63 set) and next < 2^32. The
// estimate from the divisor's upper half is at most two too large.
constexpr std::uint64_t quotientDigit(std::uint64_t top, std::uint64_t next, std::uint64_t divisor,
                                      std::uint64_t& remainder) {
  const std::uint64_t upper = divisor >> 32;
  const std::uint64_t lower = divisor & kHalfMask;
  std::uint64_t digit = top / upper;
  std::uint64_t rest = top - digit * upper;
  while (digit > kHalfMask || digit * lower > ((rest << 32) | next)) {
    --digit;
    rest += upper;
    if (rest > kHalfMask) {
      break;
    }
  }
  remainder = ((top << 32) | next) - digit * divisor;
  return digit;
}

// high:low / divisor for high < divisor, by two 32-bit digits on the
// normalized divisor.
constexpr QuotientRemainder divide128(std::uint64_t high, std::uint64_t low,
                                      std::uint64_t divisor) {
  const int shift = std::countl_zero(divisor);
  const std::uint64_t normalized = divisor << shift;
  const std::uint64_t top = shift == 0 ? high : (high << shift) | (low >> (64 - shift));
  const std::uint64_t bottom = low << shift;
  std::uint64_t remainder = 0;
  const std::uint64_t q1 = quotientDigit(top, bottom >> 32, normalized, remainder);
  const std::uint64_t q0 = quotientDigit(remainder, bottom & kHalfMask, normalized, remainder);
  return QuotientRemainder{(q1 << 32) | q0, remainder >> shift};
}

}  // namespace halves

#if defined(__SIZEOF_INT128__)
namespace native {

__extension__ typedef unsigned __int128 Word128;

constexpr Uint128 multiply64(std::uint64_t a, std::uint64_t b) {
  const Word128 product = static_cast<Word128>(a) * b;
  return Uint128{static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
}

constexpr QuotientRemainder divide128(std::uint64_t high, std::uint64_t low,
                                      std::uint64_t divisor) {
#if defined(__x86_64__)
  if (!std::is_constant_evaluated()) {
    std::uint64_t quotient = 0;
    std::uint64_t remainder = 0;
    asm("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "rm"(divisor) : "cc");
    return {quotient, remainder};
  }
#endif
  const Word128 numerator = (static_cast<Word128>(high) << 64) | low;
  const auto quotient = static_cast<std::uint64_t>(numerator / divisor);
  return {quotient, low - quotient * divisor};
}

}  // namespace native
#if defined(__wasm__)
using halves::multiply64;
// WebAssembly has no 128-bit division: the compiler's is a call to a
// general 128-by-128-bit loop, several times slower than two digits on
// halves.
using halves::divide128;
#else
using native::divide128;
using native::multiply64;
#endif
#else
using halves::divide128;
using halves::multiply64;
#endif

// a * b + c + d, which always fits.
constexpr Uint128 multiplyAdd(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
  Uint128 r = multiply64(a, b);
  r.low += c;
  r.high += r.low < c ? 1u : 0u;
  r.low += d;
  r.high += r.low < d ? 1u : 0u;
  return r;
}

// a + b + carry (carry 0 or 1); carry receives the carry out.
constexpr std::uint64_t addCarry(std::uint64_t a, std::uint64_t b, std::uint64_t& carry) {
  const std::uint64_t sum = a + b;
  const std::uint64_t result = sum + carry;
  carry = (sum < a ? 1u : 0u) | (result < sum ? 1u : 0u);
  return result;
}

// a - b - borrow (borrow 0 or 1); borrow receives the borrow out.
constexpr std::uint64_t subtractBorrow(std::uint64_t a, std::uint64_t b, std::uint64_t& borrow) {
  const std::uint64_t difference = a - b;
  const std::uint64_t result = difference - borrow;
  borrow = (a < b ? 1u : 0u) | (difference < borrow ? 1u : 0u);
  return result;
}

constexpr Uint128 add(Uint128 a, Uint128 b) {
  std::uint64_t carry = 0;
  const std::uint64_t low = addCarry(a.low, b.low, carry);
  return Uint128{a.high + b.high + carry, low};
}

constexpr Uint128 subtract(Uint128 a, Uint128 b) {
  std::uint64_t borrow = 0;
  const std::uint64_t low = subtractBorrow(a.low, b.low, borrow);
  return Uint128{a.high - b.high - borrow, low};
}

constexpr int countLeadingZeros128(Uint128 a) {
  return a.high != 0 ? std::countl_zero(a.high) : 64 + std::countl_zero(a.low);
}

// a << count, for count below 128.
constexpr Uint128 shiftLeft(Uint128 a, unsigned count) {
  if (count < 64) {  // (x >> 1) >> (63 - count): no shift by 64 for count 0
    return Uint128{(a.high << count) | ((a.low >> 1) >> (63 - count)), a.low << count};
  }
  return Uint128{a.low << (count - 64), 0};
}

// a >> count for any count, every bit shifted out ORed into the lowest bit.
constexpr Uint128 shiftRightJam(Uint128 a, unsigned count) {
  if (count < 64) {  // (x << 1) << (63 - count) is x << (64 - count), 0 for count 0
    const std::uint64_t lost = (a.low << 1) << (63 - count);
    return Uint128{a.high >> count,
                   ((a.high << 1) << (63 - count)) | (a.low >> count) | (lost != 0 ? 1u : 0u)};
  }
  if (count >= 128) {
    return Uint128{0, (a.high | a.low) != 0 ? 1u : 0u};
  }
  const std::uint64_t lost = a.low | (count > 64 ? a.high << (128 - count) : 0u);
  return Uint128{0, (a.high >> (count - 64)) | (lost != 0 ? 1u : 0u)};
}

}  // namespace progonka::detail
