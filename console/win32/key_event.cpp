#include "console/win32/key_event.h"

#include "console/cp866.h"

#include <array>

namespace progonka {

namespace {

constexpr Key kIgnored{KeyKind::ignored, 0};

Key extended(std::uint8_t code) {
  return Key{KeyKind::extended, code};
}

bool modifierOnly(std::uint16_t virtualKey) {
  switch (virtualKey) {
    case vk::kShift:
    case vk::kControl:
    case vk::kMenu:
    case vk::kCapital:
    case vk::kNumLock:
    case vk::kScroll:
    case vk::kLeftWin:
    case vk::kRightWin:
      return true;
    default:
      return virtualKey >= vk::kLeftShift && virtualKey <= vk::kRightMenu;
  }
}

struct VirtualKey {
  std::uint16_t virtualKey;
  PcKey key;
};

// The cursor and editing keys (F1 to F12 follow from their order).
constexpr std::array kVirtualKeys = {
    VirtualKey{vk::kUp, PcKey::up},         VirtualKey{vk::kDown, PcKey::down},
    VirtualKey{vk::kRight, PcKey::right},   VirtualKey{vk::kLeft, PcKey::left},
    VirtualKey{vk::kHome, PcKey::home},     VirtualKey{vk::kEnd, PcKey::end},
    VirtualKey{vk::kPrior, PcKey::pageUp},  VirtualKey{vk::kNext, PcKey::pageDown},
    VirtualKey{vk::kInsert, PcKey::insert}, VirtualKey{vk::kDelete, PcKey::del},
    VirtualKey{vk::kClear, PcKey::center},
};

// The PC key of a virtual key without a character; false for any other.
bool pcKeyOf(std::uint16_t virtualKey, PcKey& key) {
  if (virtualKey >= vk::kF1 && virtualKey <= vk::kF12) {
    key = static_cast<PcKey>(static_cast<unsigned>(PcKey::f1) + (virtualKey - vk::kF1));
    return true;
  }
  for (const VirtualKey& entry : kVirtualKeys) {
    if (entry.virtualKey == virtualKey) {
      key = entry.key;
      return true;
    }
  }
  return false;
}

unsigned modifiersOf(std::uint32_t state) {
  unsigned modifiers = 0;
  if ((state & keystate::kShift) != 0) {
    modifiers |= kModifierShift;
  }
  if ((state & (keystate::kLeftCtrl | keystate::kRightCtrl)) != 0) {
    modifiers |= kModifierCtrl;
  }
  if ((state & (keystate::kLeftAlt | keystate::kRightAlt)) != 0) {
    modifiers |= kModifierAlt;
  }
  return modifiers;
}

// AltGr is Right Alt with Left Ctrl: it types characters, as Ctrl with Alt
// does on layouts that need it.
bool altAlone(std::uint32_t state) {
  return (state & (keystate::kLeftAlt | keystate::kRightAlt)) != 0 &&
         (state & (keystate::kLeftCtrl | keystate::kRightCtrl)) == 0;
}

// The PC scan codes of the typewriter block's letter rows (Q to ], A to `,
// \ to /) on the keyboard's own codes, for Alt with a letter of another
// alphabet.
constexpr std::uint16_t kFirstLetterRow = 0x10;
constexpr std::uint16_t kLastLetterRow = 0x35;

}  // namespace

Key keyFromConsoleEvent(const ConsoleKeyEvent& event) {
  if (modifierOnly(event.virtualKey)) {
    return kIgnored;
  }
  const unsigned modifiers = modifiersOf(event.controlState);
  PcKey pcKey = PcKey::count;
  if (pcKeyOf(event.virtualKey, pcKey)) {
    return extended(pcScanCode(pcKey, modifiers));
  }
  if (event.virtualKey == vk::kEscape) {
    return Key{KeyKind::character, control::kEsc};
  }
  if (altAlone(event.controlState)) {
    const char16_t c = event.character;
    std::uint8_t code = c < 0x80 ? altScanCode(static_cast<std::uint8_t>(c)) : 0;
    if (code == 0 && event.scanCode >= kFirstLetterRow && event.scanCode <= kLastLetterRow) {
      code = static_cast<std::uint8_t>(event.scanCode);
    }
    return extended(code != 0 ? code : scan::kUnknownSequence);
  }
  if (event.character == 0) {
    if (event.virtualKey == vk::kDigit2 && (modifiers & kModifierCtrl) != 0) {
      return extended(scan::kCtrlAt);
    }
    return extended(scan::kUnknownSequence);  // a key with no PC code: a press all the same
  }
  if (event.character < 0x80) {
    return Key{KeyKind::character, static_cast<std::uint8_t>(event.character)};
  }
  const int code = cp866FromUnicode(event.character);
  if (code < 0) {
    return extended(scan::kUnknownCharacter);  // a key press all the same
  }
  return Key{KeyKind::character, static_cast<std::uint8_t>(code)};
}

}  // namespace progonka
