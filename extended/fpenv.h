// The floating-point settings of the extended arithmetic: status flags and
// the exception mask. Precision is always 64 bits and rounding always to
// nearest, ties to even.
//
// When an operation raises a flag whose exception is unmasked (only invalid,
// division by zero and overflow can be unmasked to any effect), the program
// stops at once through runTimeError with kInvalidOperationError,
// kDivisionByZeroError or kFloatOverflowError; the place given is the return
// address of the failing operation in its caller.
#pragma once

#include <cstdint>

namespace progonka {

// The run-time errors of an unmasked exception.
inline constexpr std::uint16_t kDivisionByZeroError = 200;
inline constexpr std::uint16_t kFloatOverflowError = 205;
inline constexpr std::uint16_t kInvalidOperationError = 207;

// Bit values as in the x87 status and control words.
enum FpException : std::uint8_t {
  kFpInvalid = 0x01,
  kFpDivideByZero = 0x04,
  kFpOverflow = 0x08,
  kFpUnderflow = 0x10,
  kFpInexact = 0x20,
  kFpAll = 0x3D,
};

struct FpSettings {
  std::uint8_t mask = kFpAll;  // a set bit masks that exception
  std::uint8_t flags = 0;      // sticky status flags raised so far
};

// The one set of settings of the program. All masked at load time;
// startFloatingPoint unmasks invalid, division by zero and overflow.
extern FpSettings fpSettings;

// The settings of a run: invalid operation, division by zero and overflow
// unmasked, so that they stop the program; flags cleared.
void startFloatingPoint();

std::uint8_t fpFlags();
void fpClearFlags();
std::uint8_t fpMask();
void fpSetMask(std::uint8_t mask);

// Records raised exceptions; if any of them is unmasked, stops the program
// with its run-time error code, reporting `place` (the return address into
// the code that called the operation).
void fpRaise(std::uint8_t exceptions, const void* place);

// Saves the settings, masks every exception; on leaving restores the saved
// mask and clears the flags.
class FpMaskAllScope {
 public:
  FpMaskAllScope();
  ~FpMaskAllScope();
  FpMaskAllScope(const FpMaskAllScope&) = delete;
  FpMaskAllScope& operator=(const FpMaskAllScope&) = delete;

 private:
  FpSettings saved_;
};

}  // namespace progonka
