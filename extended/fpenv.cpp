/*
 * Holds the exception mask and the sticky flags in one shared global. fpRaise first adds to the
 * flags, then stops the program if a raised exception is unmasked. Flags accumulate until
 * fpClearFlags, startFloatingPoint or the end of an FpMaskAllScope zeroes them.
 */
#include "extended/fpenv.h"

#include "base/stop.h"

namespace progonka {

FpSettings fpSettings;

std::uint8_t fpFlags() {
  return fpSettings.flags;
}
void fpClearFlags() {
  fpSettings.flags = 0;
}
std::uint8_t fpMask() {
  return fpSettings.mask;
}
void fpSetMask(std::uint8_t mask) {
  fpSettings.mask = static_cast<std::uint8_t>(mask & kFpAll);
}

void startFloatingPoint() {
  // 0x3D without 0x0D is 0x30: underflow and inexact stay masked.
  fpSetMask(static_cast<std::uint8_t>(kFpAll & ~(kFpInvalid | kFpDivideByZero | kFpOverflow)));
  fpClearFlags();
}

void fpRaise(std::uint8_t exceptions, const void* place) {
  fpSettings.flags = static_cast<std::uint8_t>(fpSettings.flags | exceptions);
  // With mask 0x30, overflow plus inexact (0x28) leaves 0x08 and goes on to the tests; underflow
  // plus inexact leaves 0 and returns.
  const auto unmasked = static_cast<std::uint8_t>(exceptions & ~fpSettings.mask);
  if (unmasked == 0) {
    return;
  }
  // One operation raises at most one of these three; test in the x87's order.
  if ((unmasked & kFpInvalid) != 0) {
    runTimeError(kInvalidOperationError, place);
  }
  if ((unmasked & kFpDivideByZero) != 0) {
    runTimeError(kDivisionByZeroError, place);
  }
  if ((unmasked & kFpOverflow) != 0) {
    runTimeError(kFloatOverflowError, place);
  }
  // Underflow and inexact never stop the program.
}

FpMaskAllScope::FpMaskAllScope() : saved_(fpSettings) {
  fpSettings.mask = kFpAll;
}

FpMaskAllScope::~FpMaskAllScope() {
  fpSettings.mask = saved_.mask;
  // Flags raised before the scope are dropped too; saved_.flags is not put back.
  fpSettings.flags = 0;
}

}  // namespace progonka
