// Turning a key event of the Windows console into the PC key DOS gave for
// the same press. A pure function of the event's four fields, so that its
// table is tested on every host.
#pragma once

#include <cstdint>

#include "console/keys.h"

namespace progonka {

// The fields of a key-down event as the console reads them.
struct ConsoleKeyEvent {
  std::uint16_t virtualKey = 0;
  std::uint16_t scanCode = 0;  // the keyboard's own (set 1) code
  char16_t character = 0;      // UTF-16, 0 for a key without a character
  std::uint32_t controlState = 0;
};

// Bits of the control state, as the console sets them.
namespace keystate {
inline constexpr std::uint32_t kRightAlt = 0x0001;
inline constexpr std::uint32_t kLeftAlt = 0x0002;
inline constexpr std::uint32_t kRightCtrl = 0x0004;
inline constexpr std::uint32_t kLeftCtrl = 0x0008;
inline constexpr std::uint32_t kShift = 0x0010;
inline constexpr std::uint32_t kNumLock = 0x0020;
inline constexpr std::uint32_t kEnhanced = 0x0100;
}  // namespace keystate

// The virtual keys the translation knows by name.
namespace vk {
inline constexpr std::uint16_t kBack = 0x08;
inline constexpr std::uint16_t kTab = 0x09;
inline constexpr std::uint16_t kClear = 0x0C;
inline constexpr std::uint16_t kReturn = 0x0D;
inline constexpr std::uint16_t kShift = 0x10;
inline constexpr std::uint16_t kControl = 0x11;
inline constexpr std::uint16_t kMenu = 0x12;  // Alt
inline constexpr std::uint16_t kPause = 0x13;
inline constexpr std::uint16_t kCapital = 0x14;
inline constexpr std::uint16_t kEscape = 0x1B;
inline constexpr std::uint16_t kPrior = 0x21;
inline constexpr std::uint16_t kNext = 0x22;
inline constexpr std::uint16_t kEnd = 0x23;
inline constexpr std::uint16_t kHome = 0x24;
inline constexpr std::uint16_t kLeft = 0x25;
inline constexpr std::uint16_t kUp = 0x26;
inline constexpr std::uint16_t kRight = 0x27;
inline constexpr std::uint16_t kDown = 0x28;
inline constexpr std::uint16_t kInsert = 0x2D;
inline constexpr std::uint16_t kDelete = 0x2E;
inline constexpr std::uint16_t kDigit2 = 0x32;
inline constexpr std::uint16_t kLeftWin = 0x5B;
inline constexpr std::uint16_t kRightWin = 0x5C;
inline constexpr std::uint16_t kF1 = 0x70;  // F1 to F12: 0x70 to 0x7B
inline constexpr std::uint16_t kF12 = 0x7B;
inline constexpr std::uint16_t kNumLock = 0x90;
inline constexpr std::uint16_t kScroll = 0x91;
inline constexpr std::uint16_t kLeftShift = 0xA0;  // to 0xA5: left and right Shift, Ctrl, Alt
inline constexpr std::uint16_t kRightMenu = 0xA5;
}  // namespace vk

// The key of one press:
//   - Shift, Ctrl, Alt, the lock keys and the Windows keys alone: ignored;
//   - F1 to F12 and the cursor and editing keys: extended, with the PC scan
//     code for the modifiers held (F11 and F12 as 0x85 and 0x86);
//   - Esc, known by its virtual key: character 27;
//   - Alt with a key of the typewriter block: extended, its PC scan code;
//   - Ctrl-@ (Ctrl with 2): extended 3;
//   - any other key without a character (the Menu key, Pause, a key the
//     console itself does not know), and Alt with a key the PC keyboard has
//     no Alt code for: extended scan::kUnknownSequence;
//   - any other character: its code page 866 byte (control bytes as they
//     come), extended scan::kUnknownCharacter where code page 866 lacks it.
Key keyFromConsoleEvent(const ConsoleKeyEvent& event);

}  // namespace progonka
