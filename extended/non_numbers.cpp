// The x87's results for operands that are not finite numbers.
#include "extended/non_numbers.h"

#include "extended/fpenv.h"

namespace progonka::detail {

// Gives the result when an operand is not a number: nonNumberResult checks for rejected encodings
// before NaNs, and an invalid operation goes through fpRaise before its value is returned.
Extended invalidResult(const void* place) {
  fpRaise(kFpInvalid, place);
  return kDefaultNaN;
}

Extended propagateNaN(Extended a, ExtClass classA, Extended b, ExtClass classB, const void* place) {
  const bool aNaN = isNaNClass(classA);
  const bool bNaN = isNaNClass(classB);
  Extended chosen = aNaN ? a : b;
  if (aNaN && bNaN) {
    if (classA != classB) {
      chosen = classA == ExtClass::kQuietNaN ? a : b;
    } else if (a.significand != b.significand) {
      chosen = a.significand > b.significand ? a : b;
    } else {
      // Only the signs can differ here, so b is taken when a is negative.
      chosen = extSign(a) ? b : a;
    }
  }
  // Either class counts, even when the signalling NaN was not chosen.
  if (classA == ExtClass::kSignalingNaN || classB == ExtClass::kSignalingNaN) {
    fpRaise(kFpInvalid, place);
  }
  // Turns 0x8000000000000001 into 0xC000000000000001; a quiet NaN stays as it is.
  chosen.significand |= kQuietBit;
  return chosen;
}

std::optional<Extended> nonNumberResult(Extended a, ExtClass classA, Extended b, ExtClass classB,
                                        const void* place) {
  if (classA == ExtClass::kUnsupported || classB == ExtClass::kUnsupported) {
    return invalidResult(place);
  }
  if (isNaNClass(classA) || isNaNClass(classB)) {
    return propagateNaN(a, classA, b, classB, place);
  }
  return std::nullopt;
}

}  // namespace progonka::detail
