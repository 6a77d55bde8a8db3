// Natural exponential of an extended real, correctly rounded to nearest.
//
// Method. For a finite x with 2^-80 <= |x| < 2^14 the argument is reduced
// exactly to
//   x = N * c + r,   0 <= r < c,
// with N = floor(x / c) for a step c, and e^x = e^(N c) * e^r. The first
// attempt (F = 128 fraction bits) takes c = ln2/64 and N = 64 K + j
// (0 <= j < 64), so that e^x = 2^K * 2^(j/64) * e^r, with 2^(j/64) from a
// table and e^r the short Taylor polynomial sum(r^i / i!, i = 0..J); the
// wider attempts (F = 256 and 512) take c = ln2 and N = K, e^x = 2^K * e^r,
// with the long polynomial. The polynomial is evaluated by Horner's rule in
// unsigned fixed point with F = 64 * W fraction bits. Either way the value y
// beside 2^K lies in [1, 2) (for the table: below 2^((j+1)/64) <= 2). It is
// handed, with its scale 2^K, to the shared round-and-pack routine, which
// rounds it once (to the denormal grid where the result is that small) and
// raises the flags.
//
// Error bound of one attempt, in units of u = 2^-F (true value 2^K * e^r*
// or 2^K * 2^(j/64) * e^r*, r* = x - N*c exactly; computed value 2^K * y):
//   - reduction: |x| is exact at F + 64 fraction bits (its lowest bit is at
//     2^-143 or above and F + 64 >= 192); c is held truncated at F + 64
//     bits, error below 2 * 2^-(F+64), times N < 2^21 gives below 2^-(F+42);
//     dropping the last 64 bits of r adds below u. So |r - r*| < 1.0001 u and
//     |e^r - e^r*| < 2.0003 u, as both lie below 2(1 + u).
//   - truncated series: the terms past J sum to less than twice the first
//     of them, c^(J+1) / (J+1)!, and J is chosen (at compile time) to make
//     that term below u/8.
//   - Horner: each step truncates one product (error in (-u, 0]) and adds a
//     coefficient 1/i! truncated to F bits (error in (-1.01u, 0]); the error
//     carried from the step before is multiplied by r < 0.7. In all below
//     2.01u / (1 - 0.7) < 6.7u.
//   Together |e^r computed - e^r*| < 2.0003u + u/4 + 6.7u < 9u. With the
//   table (r < 0.011, so the Horner part is below 2.1u and the whole below
//   4.4u): times 2^(j/64) < 2 gives below 8.8u, the table value is below the
//   true one by less than 1.0001u (times e^r < 1.011) and the product is
//   truncated once more (below u): below 10.9u. In all |y - true| < 11u.
//
// Ziv's test: the final rounding of 2^K * y equals that of the true value
// whenever no multiple of 2^-64 (in the scale of y) lies within the error
// bound of y. Every possible rounding boundary is such a multiple: the
// midpoints and grid points of the 64-bit grid of [1, 2), those of the
// coarser denormal grid, the binade ends 1 and 2, and the 64-bit midpoints
// that decide underflow after rounding. So the attempt is accepted when the
// bits of y below 2^-64 are farther than 16u from both 0 and 2^-64. Otherwise
// it is repeated with twice, then four times the fraction words (256 and 512
// bits). x is a nonzero rational, so e^x is transcendental and never lies on
// such a boundary, and more precision always decides in the end. How close
// the worst of the about 2^80 finite arguments comes is not known exactly;
// the usual probabilistic estimate puts it near 2^-(64+80) relative, far
// above the 2^-500 that the last attempt resolves. Should that attempt
// still be undecided, its value is rounded as it stands.
//
// Outside that range the result is known without computing: for
// 0 < |x| < 2^-80, e^x lies strictly between 1 - 2^-80 and 1 + 2^-79 and so
// rounds to 1; for |x| >= 2^14 it overflows (x > 0) or underflows to +0.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/place.h"
#include "extended/extended.h"
#include "extended/extended_exp_internal.h"
#include "extended/extended_internal.h"
#include "extended/fpenv.h"

namespace progonka {
namespace {

using detail::kIntegerBit;
using detail::Uint128;

// Little-endian 64-bit words of an unsigned fixed-point number; the top
// word is the integer part, the others the fraction.
template <std::size_t N>
using Limbs = std::array<std::uint64_t, N>;

template <std::size_t N>
constexpr void addInPlace(Limbs<N>& a, const Limbs<N>& b) {
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < N; ++i) {
    a[i] = detail::addCarry(a[i], b[i], carry);
  }
}

template <std::size_t N>
constexpr void subtractInPlace(Limbs<N>& a, const Limbs<N>& b) {
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < N; ++i) {
    a[i] = detail::subtractBorrow(a[i], b[i], borrow);
  }
}

template <std::size_t N>
constexpr bool lessThan(const Limbs<N>& a, const Limbs<N>& b) {
  for (std::size_t i = N; i-- > 0;) {
    if (a[i] != b[i]) {
      return a[i] < b[i];
    }
  }
  return false;
}

template <std::size_t N>
constexpr void multiplySmall(Limbs<N>& a, std::uint64_t factor) {
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const Uint128 product = detail::multiplyAdd(a[i], factor, carry, 0);
    a[i] = product.low;
    carry = product.high;
  }
}

// Truncating division by a small integer.
template <std::size_t N>
constexpr void divideSmall(Limbs<N>& a, std::uint64_t divisor) {
  std::uint64_t remainder = 0;
  for (std::size_t i = N; i-- > 0;) {
    const detail::QuotientRemainder q = detail::divide128(remainder, a[i], divisor);
    a[i] = q.quotient;
    remainder = q.remainder;
  }
}

// floor(a * b) of two fixed-point numbers where b has `Fraction` fraction
// words (and no integer word); the result has a's format. The integer part
// of the product must fit in one word.
template <std::size_t Fraction, std::size_t N>
constexpr Limbs<N> multiplyFixed(const Limbs<N>& a, const Limbs<Fraction>& b) {
  std::array<std::uint64_t, N + Fraction> product{};
#pragma GCC unroll 16
  for (std::size_t i = 0; i < N; ++i) {
    std::uint64_t carry = 0;
#pragma GCC unroll 16
    for (std::size_t j = 0; j < Fraction; ++j) {
      const Uint128 term = detail::multiplyAdd(a[i], b[j], product[i + j], carry);
      product[i + j] = term.low;
      carry = term.high;
    }
    product[i + Fraction] = carry;
  }
  Limbs<N> result{};
  for (std::size_t i = 0; i < N; ++i) {
    result[i] = product[i + Fraction];
  }
  return result;
}

// The top `Words` words of a, as a number with Words - 1 fraction words
// (a truncation when a has more fraction words).
template <std::size_t Words, std::size_t N>
constexpr Limbs<Words> topWords(const Limbs<N>& a) {
  static_assert(Words <= N);
  Limbs<Words> result{};
  for (std::size_t i = 0; i < Words; ++i) {
    result[i] = a[N - Words + i];
  }
  return result;
}

// The fraction words (all but the integer word).
template <std::size_t N>
constexpr Limbs<N - 1> fractionWords(const Limbs<N>& a) {
  Limbs<N - 1> result{};
  for (std::size_t i = 0; i + 1 < N; ++i) {
    result[i] = a[i];
  }
  return result;
}

// ---------------------------------------------------------------------------
// Constants, computed when the program is compiled. The master values carry
// kMasterFraction fraction words, truncated (always at or below the true
// value, by less than 2^-639); they are worked out with two guard words.

constexpr std::size_t kMasterFraction = 10;
constexpr std::size_t kGuardFraction = kMasterFraction + 2;
using Master = Limbs<kMasterFraction + 1>;
using Guarded = Limbs<kGuardFraction + 1>;

// ln 2 = 2 * atanh(1/3) = 2 * sum(1 / ((2i + 1) * 3^(2i + 1))). Each of the
// about 245 terms is truncated twice at 2^-768; the sum is thus below the
// true value by less than 2^-757 before the final truncation.
constexpr Master computeLn2() {
  Guarded power{};
  power[kGuardFraction] = 1;
  divideSmall(power, 3);
  Guarded sum{};
  for (std::uint64_t odd = 1; power != Guarded{}; odd += 2) {
    Guarded term = power;
    divideSmall(term, odd);
    addInPlace(sum, term);
    divideSmall(power, 9);
  }
  multiplySmall(sum, 2);
  return topWords<kMasterFraction + 1>(sum);
}

constexpr Master kLn2 = computeLn2();
static_assert(kLn2[kMasterFraction] == 0 && kLn2[kMasterFraction - 1] == 0xB17217F7D1CF79ABu,
              "ln 2 begins 0.B17217F7D1CF79AB in hexadecimal");

// 1/j! for j = 0..kMaxTerms; each step's truncation error stays below two
// units of 2^-768.
constexpr std::size_t kMaxTerms = 100;

constexpr std::array<Master, kMaxTerms + 1> computeInverseFactorials() {
  std::array<Master, kMaxTerms + 1> table{};
  Guarded value{};
  value[kGuardFraction] = 1;
  for (std::size_t j = 0; j <= kMaxTerms; ++j) {
    if (j > 0) {
      divideSmall(value, j);
    }
    table[j] = topWords<kMasterFraction + 1>(value);
  }
  return table;
}

constexpr std::array<Master, kMaxTerms + 1> kInverseFactorial = computeInverseFactorials();

// ln2 / 64, the step of the reduction of the first attempt, from below.
constexpr Master computeLn2Over64() {
  Master step = kLn2;
  divideSmall(step, 64);
  return step;
}

constexpr Master kLn2Over64 = computeLn2Over64();

// e^r for 0 <= r < 1 at the masters' precision, from below.
constexpr Master computeExp(const Master& r) {
  Master sum{};
  sum[kMasterFraction] = 1;
  Master term = sum;
  const Limbs<kMasterFraction> fraction = fractionWords(r);
  for (std::size_t j = 1; j <= kMaxTerms; ++j) {
    term = multiplyFixed(term, fraction);
    divideSmall(term, j);
    addInPlace(sum, term);
  }
  return sum;
}

// The table of the first attempt: 2^(j/64) for j = 0..63, with two fraction
// words, each at or below the true value by less than 2^-128 + 2^-600: the
// powers of 2^(1/64) from below, each product truncated.
constexpr std::size_t kTableSize = 64;
using TableValue = Limbs<3>;

constexpr std::array<TableValue, kTableSize> computeExp2Table() {
  std::array<TableValue, kTableSize> table{};
  const Limbs<kMasterFraction> stepFraction = fractionWords(computeExp(kLn2Over64));
  Master value{};
  value[kMasterFraction] = 1;
  for (std::size_t j = 0; j < kTableSize; ++j) {
    table[j] = topWords<3>(value);
    const Master product = multiplyFixed(value, stepFraction);  // value * (step - 1)
    addInPlace(value, product);
  }
  return table;
}

constexpr std::array<TableValue, kTableSize> kExp2Table = computeExp2Table();
static_assert(kExp2Table[0] == TableValue{0, 0, 1}, "2^0 is 1");
static_assert(kExp2Table[32][2] == 1 && kExp2Table[32][1] == 0x6A09E667F3BCC908u,
              "2^(1/2) begins 1.6A09E667F3BCC908 in hexadecimal");

// The degree J of the series for F fraction bits and a reduced argument
// below `bound`: the first omitted term bound^(J+1) / (J+1)! is below
// 2^-(F+3), so the omitted terms (at most twice the first, since
// r / (J+2) < 1/2) sum to below u/4.
constexpr std::size_t seriesDegree(std::size_t fractionBits, const Master& bound) {
  const std::size_t boundBit = 64 * kMasterFraction - fractionBits - 3;
  Master limit{};
  limit[boundBit / 64] = std::uint64_t{1} << (boundBit % 64);
  const Limbs<kMasterFraction> boundFraction = fractionWords(bound);
  Master term{};
  term[kMasterFraction] = 1;
  for (std::size_t j = 1; j <= kMaxTerms; ++j) {
    term = multiplyFixed(term, boundFraction);
    divideSmall(term, j);
    if (lessThan(term, limit)) {
      return j - 1;
    }
  }
  return kMaxTerms + 1;  // fails the checks below
}

// The attempts: W fraction words for the series, W + 1 for the reduction.
// The first one (W = 2) reduces by ln2/64 and takes 2^(j/64) from the table,
// so that its series is short; the wider ones reduce by ln2.
template <std::size_t W>
constexpr bool kUsesTable = W == 2;

template <std::size_t W>
constexpr const Master& kReductionStep = kUsesTable<W> ? kLn2Over64 : kLn2;

template <std::size_t W>
constexpr std::size_t kDegree = seriesDegree(64 * W, kReductionStep<W>);

template <std::size_t W>
constexpr std::array<Limbs<W + 1>, kDegree<W> + 1> makeCoefficients() {
  static_assert(kDegree<W> <= kMaxTerms, "series tables too short");
  std::array<Limbs<W + 1>, kDegree<W> + 1> table{};
  for (std::size_t j = 0; j <= kDegree<W>; ++j) {
    table[j] = topWords<W + 1>(kInverseFactorial[j]);
  }
  return table;
}

template <std::size_t W>
constexpr std::array<Limbs<W + 1>, kDegree<W> + 1> kCoefficients = makeCoefficients<W>();

template <std::size_t W>
constexpr Limbs<W + 2> kReduction = topWords<W + 2>(kReductionStep<W>);

// The first attempt's coefficients 1/j! as 128-bit fractions (j >= 2; the
// first two, both 1, are not used).
using Fraction128 = Limbs<2>;

constexpr std::array<Fraction128, kDegree<2> + 1> makeFractionCoefficients() {
  std::array<Fraction128, kDegree<2> + 1> table{};
  for (std::size_t j = 2; j <= kDegree<2>; ++j) {
    table[j] = fractionWords(topWords<3>(kInverseFactorial[j]));
  }
  return table;
}

constexpr std::array<Fraction128, kDegree<2> + 1> kFractionCoefficients =
    makeFractionCoefficients();

// floor(a * b) of two 128-bit fractions, from the four products of words,
// each independent of the others.
constexpr Fraction128 multiplyHigh(const Fraction128& a, const Fraction128& b) {
  const Uint128 low = detail::multiply64(a[0], b[0]);
  const Uint128 cross0 = detail::multiply64(a[0], b[1]);
  const Uint128 cross1 = detail::multiply64(a[1], b[0]);
  // The carries out of the middle word, where three words meet.
  std::uint64_t carry = 0;
  const std::uint64_t middle = detail::addCarry(low.high, cross0.low, carry);
  std::uint64_t carry2 = 0;
  (void)detail::addCarry(middle, cross1.low, carry2);
  const Uint128 high = detail::add(detail::multiplyAdd(a[1], b[1], cross0.high, cross1.high),
                                   Uint128{0, carry + carry2});
  return Fraction128{high.low, high.high};
}

// a + b, the carry out of the top word dropped.
template <std::size_t N>
constexpr Limbs<N> plus(Limbs<N> a, const Limbs<N>& b) {
  addInPlace(a, b);
  return a;
}

// A lower bound of 2^63 * log2(e), for the first estimate of K.
constexpr std::uint64_t kLog2eQ63 =
    detail::divide128(kIntegerBit, 0, kLn2[kMasterFraction - 1] + 1).quotient;

// ---------------------------------------------------------------------------

constexpr Extended kOne{kIntegerBit, kExtendedBias};

// Biased exponents of |x| = 2^-80 and 2^14.
constexpr std::uint16_t kTinyExponent = kExtendedBias - 80;
constexpr std::uint16_t kHugeExponent = kExtendedBias + 14;
// K is below 2^14 / ln2 < 23637 in magnitude on the computed range.
constexpr std::int32_t kMaxScale = 23637;

// Margin of Ziv's test in units of the last fraction bit: above the error
// bound of 11 units derived above.
constexpr std::uint64_t kMargin = 16;

// floor(|x| / ln2) from below, from the top bits of |x| = significand *
// 2^shift (shift in -143..-44).
std::int32_t estimateScale(std::uint64_t significand, std::int32_t shift) {
  // |x| * 2^32, truncated: below 2^52, as shift <= -44.
  const std::int32_t right = -32 - shift;
  const std::uint64_t xQ32 = right < 64 ? significand >> right : 0;
  return static_cast<std::int32_t>(detail::multiply64(xQ32, kLog2eQ63).high >> 31);
}

// x reduced: x = K * step + r with 0 <= r < step, as an exponent `scale`
// and r with W fraction words (e^x = 2^K * e^r, or with the table's step
// ln2/64, 2^(K/64) * e^r).
template <std::size_t W>
struct Reduced {
  std::int32_t scale;
  Limbs<W> r;
};

// Reduces x = -+significand * 2^shift, exactly at W + 1 fraction words.
template <std::size_t W>
Reduced<W> reduce(bool negative, std::uint64_t significand, std::int32_t shift) {
  using Wide = Limbs<W + 2>;
  const Wide& step = kReduction<W>;
  // |x|; exact, as shift >= -143.
  Wide x{};
  constexpr auto kFractionBits = static_cast<std::int32_t>(64 * (W + 1));
  const std::int32_t bitPosition = shift + kFractionBits;
  const auto position = static_cast<std::size_t>(bitPosition);
  const std::size_t word = position / 64;
  const std::size_t bit = position % 64;
  x[word] = significand << bit;
  if (bit != 0) {
    x[word + 1] = significand >> (64 - bit);
  }

  // The largest K with K * step <= |x|, upward from an estimate from below
  // (with the table's step ln2/64, that is 64 times |x| / ln2).
  std::int32_t scale = estimateScale(significand, kUsesTable<W> ? shift + 6 : shift);
  Wide multiple = step;
  multiplySmall(multiple, static_cast<std::uint64_t>(scale));
  for (Wide next = plus(multiple, step); !lessThan(x, next); next = plus(next, step)) {
    multiple = next;
    ++scale;
  }

  // r = |x| - K*step for x > 0; for x < 0, r = K'*step - |x| with K' the
  // smallest multiple not below |x|, and e^x = 2^-K' * e^r.
  Wide reduced = x;
  if (!negative) {
    subtractInPlace(reduced, multiple);
  } else if (multiple == x) {
    reduced = Wide{};
    scale = -scale;
  } else {
    reduced = plus(multiple, step);
    subtractInPlace(reduced, x);
    scale = -(scale + 1);
  }
  // r with W fraction words: the lowest word dropped; r < 1.
  Reduced<W> result{scale, {}};
  for (std::size_t i = 0; i < W; ++i) {
    result.r[i] = reduced[i + 1];
  }
  return result;
}

// e^x as y * 2^scale with y in [1, 2) and W fraction words, from the reduced
// argument: the series of e^r by Horner's rule, times 2^(j/64) from the
// table where the step is ln2/64.
template <std::size_t W>
Limbs<W + 1> series(Reduced<W>& reduced) {
  const Limbs<W>& r = reduced.r;
  if constexpr (kUsesTable<W>) {
    // In 128-bit words. Every term from r^2/2! on is below 1, so Horner's
    // rule runs on fractions up to the last two steps, where 1/1! = 1/0! = 1:
    // e^r = 1 + r + r * f with f = r * (1/2! + r * (...)).
    const auto& coefficients = kFractionCoefficients;
    Fraction128 sum = coefficients[kDegree<W>];
    for (std::size_t j = kDegree<W>; j-- > 2;) {
      sum = plus(multiplyHigh(sum, r), coefficients[j]);
    }
    const Fraction128 f = multiplyHigh(sum, r);
    const Fraction128 expMinusOne = plus(r, multiplyHigh(r, f));
    // x = (64 K + j) ln2/64 + r: e^x = 2^K * 2^(j/64) * e^r, and the
    // product of the last two stays below 2^((j+1)/64) <= 2.
    const Fraction128 table =
        fractionWords(kExp2Table[static_cast<std::size_t>(reduced.scale & 63)]);
    const Fraction128 product = plus(plus(table, expMinusOne), multiplyHigh(table, expMinusOne));
    reduced.scale >>= 6;  // floor division by 64
    return Limbs<W + 1>{product[0], product[1], 1};
  } else {
    const auto& coefficients = kCoefficients<W>;
    Limbs<W + 1> y = coefficients[kDegree<W>];
    for (std::size_t j = kDegree<W>; j-- > 0;) {
      y = plus(multiplyFixed(y, r), coefficients[j]);
    }
    return y;
  }
}

// Ziv's test: whether the bits of y below 2^-64 (words 0..W-2) lie farther
// than the margin from both 0 and 2^-64, so that the rounding is decided.
template <std::size_t W>
bool decidesRounding(const Limbs<W + 1>& y) {
  bool nearZero = y[0] <= kMargin;
  bool nearFull = ~y[0] < kMargin;
  for (std::size_t i = 1; i + 1 < W; ++i) {
    nearZero = nearZero && y[i] == 0;
    nearFull = nearFull && y[i] == ~std::uint64_t{0};
  }
  return !nearZero && !nearFull;
}

// y * 2^scale rounded once. y lies in [1, 2): its integer word is 1. e^x is
// never representable, so the sticky bit is always set.
template <std::size_t W>
Extended pack(const Limbs<W + 1>& y, std::int32_t scale, const void* place) {
  const std::uint64_t top = y[W - 1];
  const std::uint64_t below = y[W - 2];
  return detail::roundPackExtended(
      detail::Exact{kIntegerBit | (top >> 1), (top << 63) | (below >> 1) | 1u,
                    kExtendedBias + scale, 0},
      place);
}

// One attempt with W fraction words, for |x| = significand * 2^shift.
template <std::size_t W>
std::optional<Extended> attemptWithWords(bool negative, std::uint64_t significand,
                                         std::int32_t shift, bool force, const void* place) {
  Reduced<W> reduced = reduce<W>(negative, significand, shift);
  const Limbs<W + 1> y = series<W>(reduced);
  if (!force && !decidesRounding<W>(y)) {
    return std::nullopt;
  }
  return pack<W>(y, reduced.scale, place);
}

Extended expFinite(bool negative, std::uint16_t exponent, std::uint64_t significand,
                   const void* place) {
  if (exponent < kTinyExponent) {
    // 1 + 2^-128 or 1 - 2^-128: either rounds to 1, inexactly.
    if (negative) {
      return detail::roundPackExtended(
          detail::Exact{~std::uint64_t{0}, ~std::uint64_t{0}, kExtendedBias - 1, 0}, place);
    }
    return detail::roundPackExtended(detail::Exact{kIntegerBit, 1u, kExtendedBias, 0}, place);
  }
  if (exponent >= kHugeExponent) {
    const std::int32_t scale = negative ? -kMaxScale : kMaxScale;
    return detail::roundPackExtended(detail::Exact{kIntegerBit, 1u, kExtendedBias + scale, 0},
                                     place);
  }
  const Extended x{significand, extSignExponent(negative, exponent)};
  for (const std::size_t words : {std::size_t{2}, std::size_t{4}}) {
    if (const auto result = detail::expAttempt(x, words, false, place)) {
      return *result;
    }
  }
  return *detail::expAttempt(x, 8, true, place);
}

}  // namespace

namespace detail {

std::optional<Extended> expAttempt(Extended x, std::size_t words, bool force, const void* place) {
  const std::uint16_t exponent = extExponent(x);
  if (exponent < kTinyExponent || exponent >= kHugeExponent || (x.significand & kIntegerBit) == 0) {
    return std::nullopt;
  }
  const bool negative = extSign(x);
  const std::int32_t shift = static_cast<std::int32_t>(exponent) - kExtendedBias - 63;
  switch (words) {
    case 2:
      return attemptWithWords<2>(negative, x.significand, shift, force, place);
    case 4:
      return attemptWithWords<4>(negative, x.significand, shift, force, place);
    case 8:
      return attemptWithWords<8>(negative, x.significand, shift, force, place);
    default:
      return std::nullopt;
  }
}

}  // namespace detail

Extended extExp(Extended x) {
  const void* place = PROGONKA_CALLER_PLACE();
  const detail::ExtClass kind = detail::classify(x);
  if (const auto special = detail::nonNumberResult(x, kind, place)) {
    return *special;
  }
  switch (kind) {
    case detail::ExtClass::kZero:
      return kOne;  // e^(+-0) = 1 exactly
    case detail::ExtClass::kInfinity:
      return extSign(x) ? detail::zero(false) : x;  // e^-inf = +0, e^+inf = +inf
    default:
      // Finite; a denormal or pseudo-denormal lies far below 2^-80.
      return expFinite(extSign(x), extExponent(x), x.significand, place);
  }
}

}  // namespace progonka
