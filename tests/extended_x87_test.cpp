// The software extended arithmetic against the x87 itself, with 64-bit
// precision and rounding to nearest: results bit for bit and the status
// flags, for operands of every encoding and for the hard cases of rounding.
// On every processor, with or without the x87, the inlined fast path of each
// operation against its full path on the same operands.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <utility>

#include "extended/extended.h"
#include "extended/extended_internal.h"
#include "extended/fpenv.h"
#include "test_support.h"

namespace progonka {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kPairsPerGenerator = 40000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kPairsPerGenerator = 40000;
#else
constexpr int kPairsPerGenerator = 250000;
#endif
#else
constexpr int kPairsPerGenerator = 250000;
#endif

enum class Op : std::uint8_t { kAdd, kSub, kMul, kDiv };
constexpr std::array kOps{Op::kAdd, Op::kSub, Op::kMul, Op::kDiv};
constexpr std::array<const char*, 4> kOpNames{"add", "sub", "mul", "div"};

// Flags compared with the x87's (the denormal-operand flag has no
// counterpart here).
constexpr std::uint8_t kComparedFlags =
    kFpInvalid | kFpDivideByZero | kFpOverflow | kFpUnderflow | kFpInexact;

struct Outcome {
  Extended value;
  std::uint8_t flags;
};

using testing::hex;

using Rng = std::mt19937_64;

std::uint64_t bits(Rng& rng) {
  return rng();
}
std::uint32_t below(Rng& rng, std::uint32_t n) {
  return static_cast<std::uint32_t>(rng() % n);
}
std::uint16_t withSign(Rng& rng, std::uint32_t exponent) {
  return static_cast<std::uint16_t>(((rng() & 1u) != 0 ? 0x8000u : 0u) | (exponent & 0x7FFFu));
}

#if defined(__x86_64__)

using testing::fromLongDouble;
using testing::toLongDouble;

// One x87 operation on operands loaded unchanged from their 10 bytes; the
// status word is cleared before and read after it.
Outcome x87(Op op, Extended a, Extended b) {
  long double x = toLongDouble(a);
  long double y = toLongDouble(b);
  asm volatile("fnclex" : "+m"(x), "+m"(y));
  long double r = 0;
  switch (op) {
    case Op::kAdd:
      r = x + y;
      break;
    case Op::kSub:
      r = x - y;
      break;
    case Op::kMul:
      r = x * y;
      break;
    case Op::kDiv:
      r = x / y;
      break;
  }
  std::uint16_t status = 0;
  asm volatile("fnstsw %0" : "=m"(status), "+m"(r));
  Outcome out{};
  out.value = fromLongDouble(r);
  out.flags = static_cast<std::uint8_t>(status & kComparedFlags);
  return out;
}

Outcome x87RoundToIntegral(Extended a) {
  long double x = toLongDouble(a);
  long double r = 0;
  std::uint16_t status = 0;
  asm volatile("fnclex\n\tfldt %2\n\tfrndint\n\tfstpt %0\n\tfnstsw %1"
               : "=m"(r), "=m"(status)
               : "m"(x));
  Outcome out{};
  out.value = fromLongDouble(r);
  out.flags = static_cast<std::uint8_t>(status & kComparedFlags);
  return out;
}

// Unordered compare: 0 less, 1 equal, 2 greater, 3 unordered; and flags.
struct Compared {
  int order;
  std::uint8_t flags;
};

Compared x87Compare(Extended a, Extended b) {
  long double x = toLongDouble(a);
  long double y = toLongDouble(b);
  std::uint8_t below = 0;
  std::uint8_t equal = 0;
  std::uint8_t parity = 0;
  std::uint16_t status = 0;
  asm volatile(
      "fnclex\n\tfldt %5\n\tfldt %4\n\tfucomip %%st(1), %%st\n\tfstp %%st(0)\n\t"
      "setb %0\n\tsete %1\n\tsetp %2\n\tfnstsw %3"
      : "=r"(below), "=r"(equal), "=r"(parity), "=m"(status)
      : "m"(x), "m"(y)
      : "cc");
  const int order = parity != 0 ? 3 : equal != 0 ? 1 : below != 0 ? 0 : 2;
  return Compared{order, static_cast<std::uint8_t>(status & kComparedFlags)};
}

// Sets the x87 to 64-bit precision, rounding to nearest, all masked, for
// the life of a test, and the software settings to all masked.
class X87Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    asm volatile("fnstcw %0" : "=m"(savedControl_));
    const std::uint16_t control = 0x037F;
    asm volatile("fldcw %0" : : "m"(control));
    fpSetMask(kFpAll);
    fpClearFlags();
  }
  void TearDown() override { asm volatile("fldcw %0" : : "m"(savedControl_)); }

 private:
  std::uint16_t savedControl_ = 0;
};

#else

class X87Fixture : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_SKIP() << "the x87 oracle exists on x86-64 only"; }
};

#endif

Outcome software(Op op, Extended a, Extended b, bool fullPath) {
  fpClearFlags();
  Extended r{};
  switch (op) {
    case Op::kAdd:
      r = fullPath ? detail::addFull(a, b) : a + b;
      break;
    case Op::kSub:
      r = fullPath ? detail::subFull(a, b) : a - b;
      break;
    case Op::kMul:
      r = fullPath ? detail::mulFull(a, b) : a * b;
      break;
    case Op::kDiv:
      r = fullPath ? detail::divFull(a, b) : a / b;
      break;
  }
  return Outcome{r, fpFlags()};
}

// ---- Operand generators ----

// Any encoding: zeros, denormals, pseudo-denormals, normals, unnormals,
// pseudo-zeros, infinities, pseudo-infinities, quiet, signalling and
// pseudo-NaNs, each with either sign.
Extended anyEncoding(Rng& rng) {
  const std::uint64_t random = bits(rng);
  const std::uint64_t fraction = random & ~detail::kIntegerBit;
  switch (below(rng, 12)) {
    case 0:
      return Extended{0, withSign(rng, 0)};
    case 1:
      return Extended{fraction >> below(rng, 63), withSign(rng, 0)};  // denormal
    case 2:
      return Extended{random | detail::kIntegerBit, withSign(rng, 0)};  // pseudo-denormal
    case 3:
      return Extended{fraction >> below(rng, 64),
                      withSign(rng, 1 + below(rng, 32766))};  // unnormal
    case 4:
      return Extended{detail::kIntegerBit, withSign(rng, 0x7FFF)};  // infinity
    case 5:
      return Extended{fraction & (bits(rng) >> below(rng, 64)), withSign(rng, 0x7FFF)};  // pseudo-*
    case 6:
      return Extended{random | detail::kIntegerBit | detail::kQuietBit,
                      withSign(rng, 0x7FFF)};  // quiet NaN
    case 7: {
      std::uint64_t sig = (random | detail::kIntegerBit) & ~detail::kQuietBit;
      if (sig == detail::kIntegerBit) {
        sig |= 1u;
      }
      return Extended{sig, withSign(rng, 0x7FFF)};  // signalling NaN
    }
    case 8:  // exponents near the ends of the range
      return Extended{
          random | detail::kIntegerBit,
          withSign(rng, (rng() & 1u) != 0 ? 1 + below(rng, 80) : 32766 - below(rng, 80))};
    default:
      return Extended{random | detail::kIntegerBit, withSign(rng, 1 + below(rng, 32766))};
  }
}

// A normal number with a random significand and an exponent within
// `spread` of the middle of the range.
Extended normalNear(Rng& rng, std::uint32_t exponent) {
  return Extended{bits(rng) | detail::kIntegerBit, withSign(rng, exponent)};
}

// Operands close in magnitude: b shares a's leading bits and nearly its
// exponent, so sums and differences cancel.
void closeMagnitude(Rng& rng, Op, Extended& a, Extended& b) {
  const std::uint32_t exponent = 2 + below(rng, 32760);
  a = normalNear(rng, exponent);
  const std::uint64_t low = bits(rng) >> below(rng, 64);
  const std::uint32_t shift = below(rng, 4);
  std::uint64_t sig = a.significand ^ low;
  if (shift != 0 && (rng() & 1u) != 0) {
    sig = (sig >> shift) | detail::kIntegerBit;
  }
  b = Extended{sig | detail::kIntegerBit, withSign(rng, exponent - shift)};
  if ((rng() & 3u) == 0) {
    b = Extended{a.significand ^ (std::uint64_t{1} << below(rng, 64)), b.signExponent};
    b.significand |= detail::kIntegerBit;
  }
  if ((rng() & 7u) == 0) {
    // Just above a power of two against just below it: the difference
    // loses all of the leading word.
    a = Extended{detail::kIntegerBit | (bits(rng) >> (32 + below(rng, 32))), a.signExponent};
    b = Extended{~(bits(rng) >> (32 + below(rng, 32))), withSign(rng, exponent - 1)};
  }
}

// Results near the overflow and underflow thresholds and among denormals.
void nearThresholds(Rng& rng, Op op, Extended& a, Extended& b) {
  const bool high = (rng() & 1u) != 0;
  const auto tinyOperand = [&rng]() {
    const std::uint32_t e = below(rng, 4);
    std::uint64_t sig = bits(rng);
    if (e == 0) {
      sig >>= below(rng, 64);
    } else {
      sig |= detail::kIntegerBit;
    }
    return Extended{sig, withSign(rng, e)};
  };
  switch (op) {
    case Op::kAdd:
    case Op::kSub:
      if (high) {
        a = normalNear(rng, 32766 - below(rng, 3));
        b = normalNear(rng, 32766 - below(rng, 3));
      } else {
        a = tinyOperand();
        b = tinyOperand();
      }
      break;
    case Op::kMul: {
      if ((rng() & 3u) == 0) {
        // (1 - x)(1 + x) = 1 - x^2 just below 2^-16382, within half a unit
        // in the 64th bit: tiny before rounding, not after. x = m * 2^-j.
        const std::uint32_t j = 34 + below(rng, 30);
        const std::uint64_t m = 1 + (bits(rng) & ((std::uint64_t{1} << (j - 34)) - 1u));
        const std::uint32_t ea = 1 + below(rng, 16382);
        a = Extended{0u - (m << (64 - j)), withSign(rng, ea)};  // 2 - 2x
        b = Extended{detail::kIntegerBit + (m << (63 - j)) + below(rng, 3),
                     withSign(rng, 16383 - ea)};  // 1 + x
        return;
      }
      const std::uint32_t ea = 1 + below(rng, 32766);
      // ea + eb - bias near 32766 or near 0.
      const std::int32_t target = high ? 32766 - static_cast<std::int32_t>(below(rng, 4))
                                       : 2 - static_cast<std::int32_t>(below(rng, 70));
      const std::int32_t eb = target + kExtendedBias - static_cast<std::int32_t>(ea);
      a = normalNear(rng, ea);
      if (eb < 1 || eb > 32766) {
        b = tinyOperand();
      } else {
        b = normalNear(rng, static_cast<std::uint32_t>(eb));
      }
      break;
    }
    case Op::kDiv: {
      const std::uint32_t ea = 1 + below(rng, 32766);
      // ea - eb + bias near 32766 or near 0.
      const std::int32_t target = high ? 32766 - static_cast<std::int32_t>(below(rng, 4))
                                       : 2 - static_cast<std::int32_t>(below(rng, 70));
      const std::int32_t eb = static_cast<std::int32_t>(ea) + kExtendedBias - target;
      a = normalNear(rng, ea);
      if (eb < 1 || eb > 32766) {
        a = (rng() & 1u) != 0 ? tinyOperand() : a;
        b = normalNear(rng, 1 + below(rng, 32766));
      } else {
        b = normalNear(rng, static_cast<std::uint32_t>(eb));
      }
      break;
    }
  }
  if ((rng() & 7u) == 0) {
    a = tinyOperand();
  }
}

// An odd number of exactly `width` bits (1 to 64).
std::uint64_t oddOfWidth(Rng& rng, std::uint32_t width) {
  if (width == 1) {
    return 1;
  }
  const std::uint64_t top = std::uint64_t{1} << (width - 1);
  return top | (bits(rng) & (top - 1u)) | 1u;
}

// Exact halfway cases built on purpose (for division, where no quotient is
// a tie, quotients within a few units of one), and their near neighbours.
void halfway(Rng& rng, Op op, Extended& a, Extended& b) {
  const std::uint32_t exponent = 100 + below(rng, 32500);
  switch (op) {
    case Op::kAdd:
    case Op::kSub: {
      // b's lowest set bit lands just below a's last place, or on it.
      a = normalNear(rng, exponent);
      const std::uint32_t shift = 1 + below(rng, 66);
      const std::uint32_t lowest = shift <= 64 ? shift - 1 : 0;
      std::uint64_t sig = (bits(rng) | detail::kIntegerBit) >> lowest << lowest;
      sig |= std::uint64_t{1} << lowest;
      b = Extended{sig, withSign(rng, exponent - shift)};
      break;
    }
    case Op::kMul: {
      // m * 2^s times n * 2^t with m, n odd: the product's lowest set bit is
      // at s + t, placed at the rounding bit.
      const std::uint32_t widthM = 1 + below(rng, 64);
      const std::uint32_t s = 64 - widthM;
      const std::uint32_t cut = 62 + below(rng, 2);
      if (s > cut) {
        a = normalNear(rng, exponent);
        b = normalNear(rng, 0x3FFF);
        return;
      }
      const std::uint32_t t = cut - s;
      const std::uint64_t m = oddOfWidth(rng, widthM) << s;
      const std::uint64_t n = oddOfWidth(rng, 64 - t) << t;
      // Half of them moved off the tie by up to two units (mod 2^64).
      const std::uint64_t nudge = std::uint64_t{below(rng, 5)} - 2u;
      a = Extended{m, withSign(rng, exponent)};
      b = Extended{(rng() & 1u) != 0 ? n : (n + nudge) | detail::kIntegerBit,
                   withSign(rng, 0x3FFF - below(rng, 3))};
      break;
    }
    case Op::kDiv: {
      // a = the top 64 bits of b * q for a 65-bit q with its last bit set.
      const std::uint64_t sigB = bits(rng) | detail::kIntegerBit;
      const std::uint64_t q = (bits(rng) | detail::kIntegerBit);  // q = 2q' + 1 over 65 bits
      const detail::Uint128 product = detail::multiplyAdd(sigB, q, sigB >> 1, 0);  // b * (q + 1/2)
      std::uint64_t sigA = (product.high << 1) | (product.low >> 63);
      if ((sigA & detail::kIntegerBit) == 0) {
        sigA = (product.high << 2) | (product.low >> 62);
      }
      sigA += static_cast<std::uint64_t>(static_cast<std::int64_t>(below(rng, 3)) - 1);
      a = Extended{sigA | detail::kIntegerBit, withSign(rng, exponent)};
      b = Extended{sigB, withSign(rng, 0x3FFF)};
      break;
    }
  }
}

void randomEncodings(Rng& rng, Op, Extended& a, Extended& b) {
  a = anyEncoding(rng);
  b = anyEncoding(rng);
  if ((rng() & 15u) == 0) {
    b = Extended{a.significand, withSign(rng, extExponent(a))};  // equal magnitudes
  }
}

// Full-range normals: most products and quotients overflow or underflow.
void wideNormals(Rng& rng, Op, Extended& a, Extended& b) {
  a = normalNear(rng, 1 + below(rng, 32766));
  b = normalNear(rng, 1 + below(rng, 32766));
}

// The operands the sweep's table is full of: zeros of either sign against
// zeros and normals of any exponent, and exact cancellations, b = -a or a.
void zerosAndCancellations(Rng& rng, Op, Extended& a, Extended& b) {
  const auto zeroOrNormal = [&rng]() {
    return (rng() & 1u) != 0 ? Extended{0, withSign(rng, 0)}
                             : normalNear(rng, 1 + below(rng, 32766));
  };
  a = zeroOrNormal();
  b = zeroOrNormal();
  if ((rng() & 3u) == 0) {
    b = Extended{a.significand, withSign(rng, extExponent(a))};
  }
}

using Generator = void (*)(Rng&, Op, Extended&, Extended&);
struct NamedGenerator {
  const char* name;
  Generator generate;
};
constexpr std::array<NamedGenerator, 6> kGenerators{{
    {"random encodings", randomEncodings},
    {"close magnitudes", closeMagnitude},
    {"near thresholds", nearThresholds},
    {"halfway cases", halfway},
    {"wide normals", wideNormals},
    {"zeros and cancellations", zerosAndCancellations},
}};

bool sameOutcome(const Outcome& expected, const Outcome& actual) {
  return extIdentical(expected.value, actual.value) && expected.flags == actual.flags;
}

// Fewer pairs under an emulator, which runs this many times slower.
#if defined(PROGONKA_EMULATED)
constexpr int kPathPairsPerGenerator = kPairsPerGenerator / 10;
#else
constexpr int kPathPairsPerGenerator = kPairsPerGenerator;
#endif

class FastAndFullPath : public ::testing::TestWithParam<Op> {};

TEST_P(FastAndFullPath, AgreeBitForBitWithFlags) {
  const Op op = GetParam();
  for (const NamedGenerator& generator : kGenerators) {
    Rng rng(0xFA570000u + static_cast<unsigned>(op) * 16u +
            static_cast<unsigned>(generator.name[0]));
    int mismatches = 0;
    for (int i = 0; i < kPathPairsPerGenerator; ++i) {
      Extended a{};
      Extended b{};
      generator.generate(rng, op, a, b);
      const Outcome full = software(op, a, b, true);
      const Outcome fast = software(op, a, b, false);
      if (!sameOutcome(full, fast) && ++mismatches <= 8) {
        ADD_FAILURE() << generator.name << ": " << hex(a) << ", " << hex(b) << ": full path "
                      << hex(full.value) << " flags " << int{full.flags} << ", fast path "
                      << hex(fast.value) << " flags " << int{fast.flags};
      }
    }
    EXPECT_EQ(mismatches, 0) << generator.name;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, FastAndFullPath, ::testing::ValuesIn(kOps),
                         [](const ::testing::TestParamInfo<Op>& param) {
                           return std::string(kOpNames[static_cast<std::size_t>(param.param)]);
                         });

// The elimination step (a * b) + c, both as the inlined product handed to
// the inlined sum and as extMulThenAdd, against the full paths of the
// product and then the sum, for triples from every generator: c drawn as the
// generators draw operands, a zero, or the product's negation, exact or one
// unit off, so that the sum cancels.
TEST(EliminationStep, AgreesWithTheFullPathsBitForBitWithFlags) {
  for (const NamedGenerator& generator : kGenerators) {
    Rng rng(0x57E90000u + static_cast<unsigned>(generator.name[0]));
    int mismatches = 0;
    for (int i = 0; i < kPathPairsPerGenerator; ++i) {
      Extended a{};
      Extended b{};
      Extended unused{};
      Extended c{};
      generator.generate(rng, Op::kMul, a, b);
      generator.generate(rng, Op::kAdd, unused, c);
      const Extended product = software(Op::kMul, a, b, true).value;
      switch (below(rng, 5)) {
        case 0:
          c = extNeg(product);
          break;
        case 1:
          c = Extended{product.significand ^ 1u,
                       static_cast<std::uint16_t>(product.signExponent ^ kExtendedSignBit)};
          break;
        case 2:
          c = Extended{0, withSign(rng, 0)};
          break;
        default:
          break;
      }
      fpClearFlags();
      const Extended expected = detail::addFull(detail::mulFull(a, b), c);
      const Outcome full{expected, fpFlags()};
      fpClearFlags();
      const Extended together = (a * b) + c;
      const Outcome fast{together, fpFlags()};
      fpClearFlags();
      const Extended handedOn = extMulThenAdd(a, b, c);
      const Outcome fused{handedOn, fpFlags()};
      for (const auto& [way, outcome] :
           {std::pair{"inlined", fast}, std::pair{"extMulThenAdd", fused}}) {
        if (!sameOutcome(full, outcome) && ++mismatches <= 8) {
          ADD_FAILURE() << generator.name << ": " << hex(a) << " * " << hex(b) << " + " << hex(c)
                        << ": apart " << hex(full.value) << " flags " << int{full.flags} << ", "
                        << way << " " << hex(outcome.value) << " flags " << int{outcome.flags};
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << generator.name;
  }
}

// What extended.h says of exact zero products, against the full paths, for
// every pair of kinds: a product it calls an exact zero is one, a signed
// zero raising nothing, and every other product is not; the terms' bits
// give the same products as the pairwise test; the cells it says absorb
// such a zero (a normal number or +0) are what the full sum gives back for
// either sign of the zero, bit for bit and raising nothing; a row of cells
// absorbs exactly when each of them does.
struct Kind {
  const char* name;
  Extended value;
  bool absorbs;
};

TEST(ExactZeroProducts, AgreeWithTheFullPaths) {
  const std::array<Kind, 11> kinds{{
      {"+0", Extended{}, true},
      {"-0", extFromParts(0, 0x8000), false},
      {"normal", extFromInt32(3), true},
      {"negative normal", extFromInt32(-7), true},
      {"the largest exponent", extFromParts(0x8000000000000000u, 0x7FFE), true},
      {"denormal", extFromParts(0x0000000012345678u, 0), false},
      {"pseudo-denormal", extFromParts(0x8000000000000001u, 0x8000), false},
      {"infinity", extFromParts(0x8000000000000000u, 0x7FFF), false},
      {"quiet NaN", extFromParts(0xC000000000000000u, 0xFFFF), false},
      {"signalling NaN", extFromParts(0x8000000000000001u, 0x7FFF), false},
      {"unnormal", extFromParts(0x4000000000000000u, 0x4000), false},
  }};
  fpSetMask(kFpAll);
  ZeroProductTerms terms;
  for (std::size_t j = 0; j < kinds.size(); ++j) {
    extNoteTerm(terms, static_cast<int>(j), kinds[j].value);
  }
  for (const Kind& a : kinds) {
    const std::uint32_t zeroProducts = extZeroProducts(terms, a.value);
    for (std::size_t j = 0; j < kinds.size(); ++j) {
      const Kind& b = kinds[j];
      fpClearFlags();
      const Extended product = detail::mulFull(a.value, b.value);
      const bool exactZero = extIsZero(product) && fpFlags() == 0;
      EXPECT_EQ(extProductIsZero(a.value, b.value), exactZero) << a.name << " * " << b.name;
      EXPECT_EQ(((zeroProducts >> j) & 1u) != 0, exactZero) << a.name << " * " << b.name;
    }
  }
  for (const Kind& c : kinds) {
    EXPECT_EQ(extAbsorbsZero(c.value), c.absorbs) << c.name;
    for (const Extended zero : {kinds[0].value, kinds[1].value}) {
      fpClearFlags();
      const Extended sum = detail::addFull(zero, c.value);
      if (c.absorbs) {
        EXPECT_TRUE(extIdentical(sum, c.value) && fpFlags() == 0) << hex(zero) << " + " << c.name;
      }
    }
  }
  // A row of +0 cells with one cell of each kind at each place, the rows'
  // lengths covering every remainder of the unrolled pass.
  std::array<Extended, 9> row{};
  EXPECT_TRUE(extAllAbsorbZero(row));
  EXPECT_TRUE(extAllAbsorbZero(std::span<const Extended>{}));
  for (const Kind& c : kinds) {
    for (std::size_t length = 1; length <= row.size(); ++length) {
      for (std::size_t place = 0; place < length; ++place) {
        row[place] = c.value;
        EXPECT_EQ(extAllAbsorbZero(std::span<const Extended>{row.data(), length}), c.absorbs)
            << c.name << " at " << place << " of " << length;
        row[place] = Extended{};
      }
    }
  }
  fpClearFlags();
}

#if defined(__x86_64__)

TEST_F(X87Fixture, OracleComputesWhatItIsAskedTo) {
  const Extended three = extFromInt32(3);
  const Extended four = extFromInt32(4);
  EXPECT_TRUE(extIdentical(x87(Op::kSub, three, four).value, extFromInt32(-1)));
  EXPECT_TRUE(extIdentical(x87(Op::kDiv, three, four).value,
                           Extended{0xC000000000000000u, 0x3FFE}));  // 0.75
  EXPECT_EQ(x87(Op::kDiv, three, extFromInt32(0)).flags, kFpDivideByZero);
}

TEST_F(X87Fixture, FourOperationsMatchTheX87BitForBit) {
  for (const Op op : kOps) {
    for (const NamedGenerator& generator : kGenerators) {
      Rng rng(0x5EED0000u + static_cast<unsigned>(op) * 16u +
              static_cast<unsigned>(generator.name[0]));
      int mismatches = 0;
      for (int i = 0; i < kPairsPerGenerator; ++i) {
        Extended a{};
        Extended b{};
        generator.generate(rng, op, a, b);
        const Outcome expected = x87(op, a, b);
        for (const bool fullPath : {false, true}) {
          const Outcome actual = software(op, a, b, fullPath);
          if (!sameOutcome(expected, actual)) {
            if (++mismatches <= 8) {
              ADD_FAILURE() << kOpNames[static_cast<std::size_t>(op)] << " (" << generator.name
                            << (fullPath ? ", full path" : "") << ") " << hex(a) << ", " << hex(b)
                            << ": x87 " << hex(expected.value) << " flags " << int{expected.flags}
                            << ", here " << hex(actual.value) << " flags " << int{actual.flags};
            }
          }
        }
      }
      EXPECT_EQ(mismatches, 0) << kOpNames[static_cast<std::size_t>(op)] << ", " << generator.name;
    }
  }
}

TEST_F(X87Fixture, RoundToIntegralMatchesFrndint) {
  Rng rng(0x1A7E6E7u);
  int mismatches = 0;
  for (int i = 0; i < kPairsPerGenerator; ++i) {
    Extended v = anyEncoding(rng);
    if ((i & 1) != 0) {
      // Magnitudes from below one half to beyond 2^63, with short fractions.
      const std::uint32_t exponent = kExtendedBias - 3 + below(rng, 70);
      std::uint64_t sig = bits(rng) | detail::kIntegerBit;
      if ((rng() & 1u) != 0) {
        const std::uint32_t cut = below(rng, 64);
        sig = (sig >> cut << cut) | (cut != 0 ? std::uint64_t{1} << (cut - 1) : 0u);
        sig |= detail::kIntegerBit;
      }
      v = Extended{sig, withSign(rng, exponent)};
    }
    const Outcome expected = x87RoundToIntegral(v);
    fpClearFlags();
    const Outcome actual{extRoundToIntegral(v), fpFlags()};
    if (!sameOutcome(expected, actual) && ++mismatches <= 8) {
      ADD_FAILURE() << hex(v) << ": x87 " << hex(expected.value) << " flags " << int{expected.flags}
                    << ", here " << hex(actual.value) << " flags " << int{actual.flags};
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(X87Fixture, ComparisonsMatchFucomi) {
  Rng rng(0xC0391u);
  int mismatches = 0;
  for (int i = 0; i < kPairsPerGenerator; ++i) {
    Extended a{};
    Extended b{};
    if ((i & 1) != 0) {
      randomEncodings(rng, Op::kAdd, a, b);
    } else {
      closeMagnitude(rng, Op::kAdd, a, b);
      if ((rng() & 3u) == 0) {
        b = a;  // equal values, and +0 against -0 among the encodings
      }
    }
    const Compared expected = x87Compare(a, b);
    fpClearFlags();
    const bool equal = extEqual(a, b);
    const bool less = extLess(a, b);
    const bool lessEqual = extLessEqual(a, b);
    const std::uint8_t flags = fpFlags();
    const bool unordered = extIsNaN(a) || extIsNaN(b);
    const bool ok = equal == (expected.order == 1) && less == (expected.order == 0) &&
                    lessEqual == (expected.order <= 1) && unordered == (expected.order == 3) &&
                    flags == expected.flags;
    if (!ok && ++mismatches <= 8) {
      ADD_FAILURE() << hex(a) << " vs " << hex(b) << ": x87 order " << expected.order << " flags "
                    << int{expected.flags} << ", here equal " << equal << " less " << less
                    << " lessEqual " << lessEqual << " flags " << int{flags};
    }
  }
  EXPECT_EQ(mismatches, 0);
}

#else

TEST_F(X87Fixture, FourOperationsMatchTheX87BitForBit) {}

#endif

}  // namespace
}  // namespace progonka
