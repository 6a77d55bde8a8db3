// Windows console key events to PC keys: the events measured at a Windows
// console (virtual key, keyboard scan code, character, control state) and
// the codes DOS gave for the same presses.
#include "console/win32/key_event.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "case_name.h"

namespace progonka {
namespace {

using namespace keystate;

struct Case {
  const char* name;
  ConsoleKeyEvent event;
  KeyKind kind;
  std::uint8_t code;
};

constexpr KeyKind kChar = KeyKind::character;
constexpr KeyKind kExt = KeyKind::extended;
constexpr KeyKind kNone = KeyKind::ignored;

class KeyFromConsoleEvent : public ::testing::TestWithParam<Case> {};

TEST_P(KeyFromConsoleEvent, GivesTheCodesDosGave) {
  const Case& c = GetParam();
  const Key key = keyFromConsoleEvent(c.event);
  EXPECT_EQ(key.kind, c.kind);
  if (c.kind != KeyKind::ignored) {
    EXPECT_EQ(key.code, c.code);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Events, KeyFromConsoleEvent, ::testing::Values(
    // Characters, control bytes as they come.
    Case{"Enter", {0x0D, 0x1C, u'\r', 0}, kChar, 0x0D},
    Case{"KeypadEnter", {0x0D, 0x1C, u'\r', kEnhanced}, kChar, 0x0D},
    Case{"LetterA", {0x41, 0x1E, u'a', 0}, kChar, 'a'},
    Case{"ShiftA", {0x41, 0x1E, u'A', kShift}, kChar, 'A'},
    Case{"Backspace", {0x08, 0x0E, u'\b', 0}, kChar, 0x08},
    Case{"Tab", {0x09, 0x0F, u'\t', 0}, kChar, 0x09},
    Case{"CtrlA", {0x41, 0x1E, u'\x01', kLeftCtrl}, kChar, 0x01},
    Case{"CtrlZ", {0x5A, 0x2C, u'\x1a', kRightCtrl}, kChar, 0x1A},
    Case{"CyrillicZheWithoutScanCode", {0, 0, u'\u0436', 0}, kChar, 0xA6},
    Case{"CyrillicCapitalYa", {0xDE, 0x28, u'\u042F', kShift}, kChar, 0x9F},
    Case{"BoxDrawingDoubleCorner", {0, 0, u'\u2554', 0}, kChar, 0xC9},
    Case{"NoCodePage866Glyph", {0, 0, u'\u20AC', 0}, KeyKind::extended,
         scan::kUnknownCharacter},
    // Esc is known by its virtual key: no character comes with it.
    Case{"EscWithoutCharacter", {0x1B, 0x01, 0, 0}, kChar, 0x1B},
    Case{"EscWithCharacter", {0x1B, 0x01, u'\x1b', 0}, kChar, 0x1B},
    // Function keys: 0 and the scan code; F11 and F12 as the BIOS gives them.
    Case{"F1", {0x70, 0x3B, 0, 0}, kExt, 0x3B},
    Case{"F10", {0x79, 0x44, 0, 0}, kExt, 0x44},
    Case{"F11", {0x7A, 0x57, 0, 0}, kExt, 0x85},
    Case{"F12", {0x7B, 0x58, 0, 0}, kExt, 0x86},
    Case{"ShiftF1", {0x70, 0x3B, 0, kShift}, kExt, 0x54},
    Case{"CtrlF10", {0x79, 0x44, 0, kLeftCtrl}, kExt, 0x67},
    Case{"AltF4", {0x73, 0x3E, 0, kLeftAlt}, kExt, 0x6B},
    Case{"AltF12", {0x7B, 0x58, 0, kRightAlt}, kExt, 0x8C},
    // Cursor and editing keys, grey or on the keypad.
    Case{"Up", {0x26, 0x48, 0, kEnhanced}, kExt, 0x48},
    Case{"Down", {0x28, 0x50, 0, kEnhanced}, kExt, 0x50},
    Case{"Left", {0x25, 0x4B, 0, kEnhanced}, kExt, 0x4B},
    Case{"Right", {0x27, 0x4D, 0, kEnhanced}, kExt, 0x4D},
    Case{"KeypadUpWithoutNumLock", {0x26, 0x48, 0, 0}, kExt, 0x48},
    Case{"Home", {0x24, 0x47, 0, kEnhanced}, kExt, 0x47},
    Case{"End", {0x23, 0x4F, 0, kEnhanced}, kExt, 0x4F},
    Case{"PageUp", {0x21, 0x49, 0, kEnhanced}, kExt, 0x49},
    Case{"PageDown", {0x22, 0x51, 0, kEnhanced}, kExt, 0x51},
    Case{"Insert", {0x2D, 0x52, 0, kEnhanced}, kExt, 0x52},
    Case{"Delete", {0x2E, 0x53, 0, kEnhanced}, kExt, 0x53},
    Case{"KeypadFive", {0x0C, 0x4C, 0, 0}, kExt, 0x4C},
    Case{"CtrlLeft", {0x25, 0x4B, 0, kLeftCtrl | kEnhanced}, kExt, 0x73},
    Case{"CtrlHome", {0x24, 0x47, 0, kRightCtrl | kEnhanced}, kExt, 0x77},
    Case{"ShiftDeleteIsDelete", {0x2E, 0x53, 0, kShift | kEnhanced}, kExt, 0x53},
    Case{"KeypadDigitWithNumLock", {0x68, 0x48, u'8', kNumLock}, kChar, '8'},
    // Alt with a key of the typewriter block: 0 and its scan code.
    Case{"AltX", {0x58, 0x2D, u'x', kLeftAlt}, kExt, 0x2D},
    Case{"AltShiftQ", {0x51, 0x10, u'Q', kLeftAlt | kShift}, kExt, 0x10},
    Case{"Alt1", {0x31, 0x02, u'1', kLeftAlt}, kExt, 0x78},
    Case{"AltEquals", {0xBB, 0x0D, u'=', kLeftAlt}, kExt, 0x83},
    Case{"AltBackspace", {0x08, 0x0E, u'\b', kLeftAlt}, kExt, 0x0E},
    Case{"AltEnter", {0x0D, 0x1C, u'\r', kLeftAlt}, kExt, 0x1C},
    Case{"AltWithCyrillicLetterByScanCode", {0x46, 0x21, u'\u0430', kLeftAlt}, kExt, 0x21},
    Case{"AltGrTypesItsCharacter", {0x51, 0x10, u'@', kRightAlt | kLeftCtrl}, kChar, '@'},
    // Ctrl-@ gives 0 and 3.
    Case{"CtrlAt", {0x32, 0x03, 0, kLeftCtrl | kShift}, kExt, 0x03},
    // Modifier and lock keys alone count for nothing; an unknown key neither.
    Case{"ShiftAlone", {0x10, 0x2A, 0, kShift}, kNone, 0},
    Case{"CtrlAlone", {0x11, 0x1D, 0, kLeftCtrl}, kNone, 0},
    Case{"AltAlone", {0x12, 0x38, 0, kLeftAlt}, kNone, 0},
    Case{"LeftShiftAlone", {0xA0, 0x2A, 0, kShift}, kNone, 0},
    Case{"CapsLock", {0x14, 0x3A, 0, 0}, kNone, 0},
    Case{"NumLock", {0x90, 0x45, 0, kEnhanced}, kNone, 0},
    Case{"WindowsKey", {0x5B, 0x5B, 0, kEnhanced}, kNone, 0},
    // A key with no PC code is a press all the same.
    Case{"MenuKey", {0x5D, 0x5D, 0, kEnhanced}, kExt, 0xFF},
    Case{"Pause", {0x13, 0x45, 0, 0}, kExt, 0xFF},
    Case{"UnknownSequenceUnderWine", {0, 0, 0, 0}, kExt, 0xFF},
    Case{"AltWithAKeyWithoutAltCode", {0, 0, u'\u0436', kLeftAlt}, kExt, 0xFF}),
    [](const ::testing::TestParamInfo<Case>& item) { return std::string(item.param.name); });
// clang-format on

}  // namespace
}  // namespace progonka
