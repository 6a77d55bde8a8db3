// Quiet comparisons.
#include "base/place.h"
#include "extended/extended_internal.h"
#include "extended/fpenv.h"

namespace progonka {

using detail::ExtClass;

namespace {

// Both operands are classified first, and a single ordering routine sorts the pair into less,
// equal, greater or unordered. The public predicates only test that result, so an unordered pair,
// which matches none of their tests, makes each comparison false.
enum class Order : std::uint8_t { kLess, kEqual, kGreater, kUnordered };

bool unorderedClass(ExtClass c) {
  return c == ExtClass::kUnsupported || detail::isNaNClass(c);
}

// The order of a and b as numbers. A signalling NaN or an unsupported
// encoding raises invalid; a quiet NaN only compares unordered.
Order compare(Extended a, Extended b, const void* place) {
  const ExtClass classA = detail::classify(a);
  const ExtClass classB = detail::classify(b);
  if (unorderedClass(classA) || unorderedClass(classB)) {
    if (classA == ExtClass::kSignalingNaN || classA == ExtClass::kUnsupported ||
        classB == ExtClass::kSignalingNaN || classB == ExtClass::kUnsupported) {
      fpRaise(kFpInvalid, place);
    }
    return Order::kUnordered;
  }
  const bool zeroA = classA == ExtClass::kZero;
  const bool zeroB = classB == ExtClass::kZero;
  // This must come before the sign test, which would otherwise put -0 below +0.
  if (zeroA && zeroB) {
    return Order::kEqual;
  }
  const bool signA = extSign(a);
  const bool signB = extSign(b);
  if (zeroA) {
    return signB ? Order::kGreater : Order::kLess;
  }
  if (zeroB) {
    return signA ? Order::kLess : Order::kGreater;
  }
  if (signA != signB) {
    return signA ? Order::kLess : Order::kGreater;
  }
  // Same sign, both nonzero: compare the magnitudes, denormals normalized.
  const detail::Parts x = detail::unpackFinite(a);
  const detail::Parts y = detail::unpackFinite(b);
  Order magnitude = Order::kEqual;
  // The exponent decides first, and significands count only when exponents tie; this holds because
  // unpacking has normalized denormals.
  if (x.exponent != y.exponent) {
    magnitude = x.exponent < y.exponent ? Order::kLess : Order::kGreater;
  } else if (x.significand != y.significand) {
    magnitude = x.significand < y.significand ? Order::kLess : Order::kGreater;
  }
  // Among negatives the larger magnitude is the smaller number: for -3 and -2 the exponents tie,
  // the significand of 3 is larger, and kGreater turns into kLess.
  if (signA && magnitude != Order::kEqual) {
    magnitude = magnitude == Order::kLess ? Order::kGreater : Order::kLess;
  }
  return magnitude;
}

}  // namespace

bool extEqual(Extended a, Extended b) {
  return compare(a, b, PROGONKA_CALLER_PLACE()) == Order::kEqual;
}

bool extLess(Extended a, Extended b) {
  return compare(a, b, PROGONKA_CALLER_PLACE()) == Order::kLess;
}

// Not the negation of extLess(b, a), which would be true for a NaN.
bool extLessEqual(Extended a, Extended b) {
  const Order order = compare(a, b, PROGONKA_CALLER_PLACE());
  return order == Order::kLess || order == Order::kEqual;
}

// Goes by the class alone and bypasses compare, so a signalling NaN raises no flag here.
bool extIsNaN(Extended v) {
  return unorderedClass(detail::classify(v));
}

}  // namespace progonka
