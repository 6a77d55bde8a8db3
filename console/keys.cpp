#include "console/keys.h"

#include "console/cp866.h"

#include <string_view>

namespace progonka {

namespace {

using namespace control;

enum Modifier : std::uint8_t { kPlain = 0, kShift = 1, kCtrl = 2, kAlt = 3 };

// clang-format off
constexpr std::array<std::array<std::uint8_t, 4>, static_cast<std::size_t>(PcKey::count)>
    kScanCodes = {{
        //  plain shift ctrl  alt
        {0x48, 0x48, 0x8D, 0x98},  // up
        {0x50, 0x50, 0x91, 0xA0},  // down
        {0x4D, 0x4D, 0x74, 0x9D},  // right
        {0x4B, 0x4B, 0x73, 0x9B},  // left
        {0x47, 0x47, 0x77, 0x97},  // home
        {0x4F, 0x4F, 0x75, 0x9F},  // end
        {0x49, 0x49, 0x84, 0x99},  // page up
        {0x51, 0x51, 0x76, 0xA1},  // page down
        {0x52, 0x52, 0x92, 0xA2},  // insert
        {0x53, 0x53, 0x93, 0xA3},  // delete
        {0x4C, 0x4C, 0x8F, 0x00},  // keypad 5
        {0x3B, 0x54, 0x5E, 0x68},  // F1
        {0x3C, 0x55, 0x5F, 0x69},
        {0x3D, 0x56, 0x60, 0x6A},
        {0x3E, 0x57, 0x61, 0x6B},
        {0x3F, 0x58, 0x62, 0x6C},
        {0x40, 0x59, 0x63, 0x6D},
        {0x41, 0x5A, 0x64, 0x6E},
        {0x42, 0x5B, 0x65, 0x6F},
        {0x43, 0x5C, 0x66, 0x70},
        {0x44, 0x5D, 0x67, 0x71},  // F10
        {0x85, 0x87, 0x89, 0x8B},  // F11
        {0x86, 0x88, 0x8A, 0x8C},  // F12
    }};
// clang-format on

struct FinalKey {
  std::uint8_t final;
  PcKey key;
};

// ESC [ <final> and ESC O <final>, with or without a modifier parameter.
constexpr std::array kLetterKeys = {
    FinalKey{'A', PcKey::up},     FinalKey{'B', PcKey::down}, FinalKey{'C', PcKey::right},
    FinalKey{'D', PcKey::left},   FinalKey{'H', PcKey::home}, FinalKey{'F', PcKey::end},
    FinalKey{'E', PcKey::center}, FinalKey{'P', PcKey::f1},   FinalKey{'Q', PcKey::f2},
    FinalKey{'R', PcKey::f3},     FinalKey{'S', PcKey::f4},
};

// rxvt: ESC [ a..d are Shift+arrows, ESC O a..d Ctrl+arrows.
constexpr std::array kRxvtArrows = {
    FinalKey{'a', PcKey::up},
    FinalKey{'b', PcKey::down},
    FinalKey{'c', PcKey::right},
    FinalKey{'d', PcKey::left},
};

struct NumberKey {
  std::uint16_t number;
  PcKey key;
};

// ESC [ <number> ~ (VT220 and xterm), also with ; modifier.
constexpr std::array kTildeKeys = {
    NumberKey{1, PcKey::home}, NumberKey{2, PcKey::insert}, NumberKey{3, PcKey::del},
    NumberKey{4, PcKey::end},  NumberKey{5, PcKey::pageUp}, NumberKey{6, PcKey::pageDown},
    NumberKey{7, PcKey::home}, NumberKey{8, PcKey::end},    NumberKey{11, PcKey::f1},
    NumberKey{12, PcKey::f2},  NumberKey{13, PcKey::f3},    NumberKey{14, PcKey::f4},
    NumberKey{15, PcKey::f5},  NumberKey{17, PcKey::f6},    NumberKey{18, PcKey::f7},
    NumberKey{19, PcKey::f8},  NumberKey{20, PcKey::f9},    NumberKey{21, PcKey::f10},
    NumberKey{23, PcKey::f11}, NumberKey{24, PcKey::f12},
};

// Alt with a printable key: ESC then the character. The scan code of the
// key on the PC keyboard, 0 where the decoder gives Esc and the character.
constexpr std::array<std::uint8_t, 128> kAltCodes = [] {
  std::array<std::uint8_t, 128> codes{};
  const auto row = [&codes](const char* letters, std::uint8_t first) {
    for (std::uint8_t i = 0; letters[i] != '\0'; ++i) {
      const auto lower = static_cast<std::uint8_t>(letters[i]);
      codes[lower] = static_cast<std::uint8_t>(first + i);
      if (lower >= 'a' && lower <= 'z') {
        codes[lower - 0x20u] = static_cast<std::uint8_t>(first + i);
      }
    }
  };
  row("qwertyuiop[]", 0x10);
  row("asdfghjkl;'`", 0x1E);
  row("\\zxcvbnm,./", 0x2B);
  row("1234567890-=", 0x78);
  return codes;
}();

// Alt with a letter of the Russian layout: the scan code of its key, the one
// that has the Latin letter or sign in the same place; 0 for every other
// code page 866 byte.
constexpr std::array<std::uint8_t, 256> kCyrillicAltCodes = [] {
  std::array<std::uint8_t, 256> codes{};
  constexpr std::u16string_view kLetters = u"йцукенгшщзхъфывапролджэячсмитьбюё";
  constexpr std::string_view kKeys = "qwertyuiop[]asdfghjkl;'zxcvbnm,.`";
  static_assert(kLetters.size() == kKeys.size());
  for (std::size_t i = 0; i < kLetters.size(); ++i) {
    const char16_t lower = kLetters[i];
    const char16_t upper = lower == u'ё' ? u'Ё' : static_cast<char16_t>(lower - 0x20);
    const std::uint8_t code = kAltCodes[static_cast<std::uint8_t>(kKeys[i])];
    codes[static_cast<std::size_t>(cp866FromUnicode(lower))] = code;
    codes[static_cast<std::size_t>(cp866FromUnicode(upper))] = code;
  }
  return codes;
}();

constexpr std::uint8_t kAltBackspace = 0x0E;
constexpr std::uint8_t kAltTab = 0xA5;
constexpr std::uint8_t kAltEnter = 0x1C;

Key character(std::uint8_t code) {
  return Key{KeyKind::character, code};
}
Key extended(std::uint8_t code) {
  return Key{KeyKind::extended, code};
}
constexpr Key kUnknownSequence{KeyKind::extended, scan::kUnknownSequence};
constexpr Key kUnknownCharacter{KeyKind::extended, scan::kUnknownCharacter};

// Alt held with the key that types `key`: the key's scan code, or the
// unknown sequence where the PC keyboard has none.
Key withAlt(Key key) {
  if (key.kind != KeyKind::character) {
    return kUnknownSequence;
  }
  const std::uint8_t code = key.code < 0x80 ? altScanCode(key.code) : kCyrillicAltCodes[key.code];
  return code != 0 ? extended(code) : kUnknownSequence;
}

void put(KeyStep& step, Key key) {
  if (step.count < step.keys.size()) {
    step.keys[step.count++] = key;
  }
}

// The code of `key` with the xterm modifier parameter (1 + the bits).
std::uint8_t scanCode(PcKey key, unsigned modifier) {
  return pcScanCode(key, modifier >= 1 ? modifier - 1 : 0);
}

void enter(KeyDecoder& decoder, DecoderState state) {
  decoder.state = state;
  decoder.sequenceLength = 0;
  decoder.sequenceOverflow = false;
}

// Up to two numbers separated by ';' (absent ones are 0); false when the
// parameter bytes are anything else.
bool parseParameters(const KeyDecoder& decoder, unsigned& first, unsigned& second,
                     unsigned& count) {
  first = 0;
  second = 0;
  count = 0;
  if (decoder.sequenceOverflow) {
    return false;
  }
  unsigned* target = &first;
  for (std::uint8_t i = 0; i < decoder.sequenceLength; ++i) {
    const std::uint8_t byte = decoder.sequence[i];
    if (byte >= '0' && byte <= '9') {
      if (*target < 1000) {
        *target = *target * 10 + (byte - '0');
      }
      if (count == 0) {
        count = 1;
      }
    } else if (byte == ';' && target == &first) {
      target = &second;
      count = 2;
    } else {
      return false;
    }
  }
  return true;
}

template <std::size_t n>
const FinalKey* findFinal(const std::array<FinalKey, n>& table, std::uint8_t final) {
  for (const FinalKey& entry : table) {
    if (entry.final == final) {
      return &entry;
    }
  }
  return nullptr;
}

// A complete ESC [ ... <final> or ESC O ... <final>.
Key finishSequence(const KeyDecoder& decoder, bool ss3, std::uint8_t final) {
  unsigned first = 0;
  unsigned second = 0;
  unsigned count = 0;
  if (!parseParameters(decoder, first, second, count)) {
    return kUnknownSequence;
  }
  // The modifier: the second number, or for a letter the only one.
  const unsigned letterModifier = count == 2 ? second : (count == 1 ? first : 1);
  if (const FinalKey* letter = findFinal(kLetterKeys, final)) {
    return extended(scanCode(letter->key, letterModifier));
  }
  if (const FinalKey* arrow = findFinal(kRxvtArrows, final); arrow != nullptr && count == 0) {
    return extended(scanCode(arrow->key, ss3 ? 5u : 2u));
  }
  if (ss3) {
    // The keypad in application mode.
    if (final == 'M') {
      return character(13);
    }
    if (final == 'X') {
      return character('=');
    }
    if (final >= 'j' && final <= 'y') {
      return character(static_cast<std::uint8_t>(final - 0x40));
    }
    return kUnknownSequence;
  }
  if (final == 'Z' && count == 0) {
    return extended(scan::kShiftTab);
  }
  // VT220 numbered keys; rxvt marks Shift, Ctrl and both by the final byte.
  unsigned modifier = 0;
  switch (final) {
    case '~':
      modifier = count == 2 ? second : 1;
      break;
    case '$':
      modifier = 2;
      break;
    case '^':
      modifier = 5;
      break;
    case '@':
      modifier = 6;
      break;
    default:
      return kUnknownSequence;
  }
  if (count == 0 || (final != '~' && count != 1)) {
    return kUnknownSequence;
  }
  for (const NumberKey& entry : kTildeKeys) {
    if (entry.number == first) {
      return extended(scanCode(entry.key, modifier));
    }
  }
  return kUnknownSequence;
}

// A UTF-8 lead byte starts a character; false for any other byte.
bool startUtf8(KeyDecoder& decoder, std::uint8_t byte) {
  std::uint8_t continuations = 0;
  std::uint32_t bits = 0;
  if (byte >= 0xC2 && byte <= 0xDF) {
    continuations = 1;
    bits = byte & 0x1Fu;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    continuations = 2;
    bits = byte & 0x0Fu;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    continuations = 3;
    bits = byte & 0x07u;
  } else {
    return false;
  }
  enter(decoder, DecoderState::utf8);
  decoder.codePoint = bits;
  decoder.continuationsLeft = continuations;
  decoder.continuationsTotal = continuations;
  decoder.altHeld = false;
  return true;
}

// The key of a byte 0x80 to 0xFF in an 8-bit character set.
Key eightBitKey(const KeyDecoder& decoder, std::uint8_t byte) {
  const std::uint8_t code = decoder.highBytes[byte - 0x80u];
  return code != 0 ? character(code) : kUnknownCharacter;
}

void decodeGround(KeyDecoder& decoder, std::uint8_t byte, KeyStep& step) {
  if (byte == kEsc) {
    enter(decoder, DecoderState::escape);
    return;
  }
  if (byte == 0) {
    put(step, extended(scan::kCtrlAt));
    return;
  }
  if (byte == 0x7F) {
    put(step, character(0x08));  // the terminal's Backspace is the PC's
    return;
  }
  if (byte < 0x80) {
    put(step, character(byte));
    return;
  }
  if (decoder.eightBit) {
    put(step, eightBitKey(decoder, byte));
    return;
  }
  if (!startUtf8(decoder, byte)) {
    put(step, kUnknownSequence);  // a stray continuation byte or no lead byte at all
  }
}

Key finishUtf8(const KeyDecoder& decoder) {
  constexpr std::array<std::uint32_t, 4> kSmallest = {0, 0x80, 0x800, 0x10000};
  const std::uint32_t codePoint = decoder.codePoint;
  if (codePoint < kSmallest[decoder.continuationsTotal] || codePoint > 0x10FFFF ||
      (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return kUnknownSequence;
  }
  const int code = cp866FromUnicode(codePoint);
  const Key key = code < 0 ? kUnknownCharacter : character(static_cast<std::uint8_t>(code));
  return decoder.altHeld ? withAlt(key) : key;
}

// The byte ends the sequence in progress unfinished: the sequence is dropped
// (or read as `abandoned`) and the byte starts afresh.
void restart(KeyDecoder& decoder, Key abandoned, std::uint8_t byte, KeyStep& step) {
  enter(decoder, DecoderState::ground);
  put(step, abandoned);
  decodeGround(decoder, byte, step);
}

void collect(KeyDecoder& decoder, std::uint8_t byte) {
  if (decoder.sequenceLength < decoder.sequence.size()) {
    decoder.sequence[decoder.sequenceLength++] = byte;
  } else {
    decoder.sequenceOverflow = true;
  }
}

bool onlyDigits(const KeyDecoder& decoder) {
  if (decoder.sequenceLength == 0 || decoder.sequenceOverflow) {
    return false;
  }
  for (std::uint8_t i = 0; i < decoder.sequenceLength; ++i) {
    if (decoder.sequence[i] < '0' || decoder.sequence[i] > '9') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::uint8_t pcScanCode(PcKey key, unsigned modifiers) {
  const auto& codes = kScanCodes[static_cast<std::size_t>(key)];
  if ((modifiers & kModifierAlt) != 0 && codes[kAlt] != 0) {
    return codes[kAlt];
  }
  if ((modifiers & kModifierCtrl) != 0 && codes[kCtrl] != 0) {
    return codes[kCtrl];
  }
  if ((modifiers & kModifierShift) != 0 && codes[kShift] != 0) {
    return codes[kShift];
  }
  return codes[kPlain];
}

std::uint8_t altScanCode(std::uint8_t character) {
  switch (character) {
    case kBackspace:
    case kDel:
      return kAltBackspace;
    case '\t':
      return kAltTab;
    case kReturn:
      return kAltEnter;
    default:
      return character < kAltCodes.size() ? kAltCodes[character] : 0;
  }
}

void resetKeyDecoder(KeyDecoder& decoder) {
  enter(decoder, DecoderState::ground);
  decoder.codePoint = 0;
  decoder.continuationsLeft = 0;
  decoder.continuationsTotal = 0;
}

namespace {

// After ESC: a sequence's start, or Alt with the key that follows.
void decodeEscape(KeyDecoder& decoder, std::uint8_t byte, KeyStep& step) {
  if (byte == '[') {
    enter(decoder, DecoderState::csi);
  } else if (byte == 'O') {
    enter(decoder, DecoderState::ss3);
  } else if (byte == kEsc) {
    put(step, character(kEsc));  // the first Esc alone; the second starts anew
  } else if (byte < 0x80 && altScanCode(byte) != 0) {
    enter(decoder, DecoderState::ground);
    put(step, extended(altScanCode(byte)));
  } else if (byte >= 0x80 && decoder.eightBit) {
    enter(decoder, DecoderState::ground);
    put(step, withAlt(eightBitKey(decoder, byte)));
  } else if (byte >= 0x80 && startUtf8(decoder, byte)) {
    decoder.altHeld = true;  // Alt with a letter of another alphabet
  } else {
    restart(decoder, character(kEsc), byte, step);
  }
}

// Inside ESC [ or ESC O: parameters until the final byte.
void decodeSequence(KeyDecoder& decoder, std::uint8_t byte, KeyStep& step) {
  const bool ss3 = decoder.state == DecoderState::ss3;
  if (!ss3 && byte == '[' && decoder.sequenceLength == 0) {
    enter(decoder, DecoderState::linuxConsole);
  } else if (byte >= 0x30 && byte <= 0x3F) {
    collect(decoder, byte);
  } else if (byte == '$' && !ss3 && onlyDigits(decoder)) {
    put(step, finishSequence(decoder, false, byte));
    enter(decoder, DecoderState::ground);
  } else if (byte >= 0x20 && byte <= 0x2F) {
    collect(decoder, byte);  // an intermediate byte: no key of ours has one
    decoder.sequenceOverflow = true;
  } else if (byte >= 0x40 && byte <= 0x7E) {
    put(step, finishSequence(decoder, ss3, byte));
    enter(decoder, DecoderState::ground);
  } else {
    restart(decoder, kUnknownSequence, byte, step);  // an Esc starts the next sequence
  }
}

// After ESC [ [: F1 to F5 of the Linux console.
void decodeLinuxConsole(KeyDecoder& decoder, std::uint8_t byte, KeyStep& step) {
  if (byte >= 'A' && byte <= 'E') {
    put(step, extended(static_cast<std::uint8_t>(scan::kF1 + (byte - 'A'))));
    enter(decoder, DecoderState::ground);
  } else if (byte >= 0x20 && byte <= 0x7E) {
    put(step, kUnknownSequence);
    enter(decoder, DecoderState::ground);
  } else {
    restart(decoder, kUnknownSequence, byte, step);  // an Esc starts the next sequence
  }
}

// Inside a UTF-8 character: its continuation bytes.
void decodeUtf8(KeyDecoder& decoder, std::uint8_t byte, KeyStep& step) {
  if (byte < 0x80 || byte > 0xBF) {
    restart(decoder, kUnknownSequence, byte, step);
    return;
  }
  decoder.codePoint = (decoder.codePoint << 6) | (byte & 0x3Fu);
  if (--decoder.continuationsLeft == 0) {
    put(step, finishUtf8(decoder));
    enter(decoder, DecoderState::ground);
  }
}

}  // namespace

KeyStep decodeKeyByte(KeyDecoder& decoder, std::uint8_t byte) {
  KeyStep step;
  switch (decoder.state) {
    case DecoderState::ground:
      decodeGround(decoder, byte, step);
      break;
    case DecoderState::escape:
      decodeEscape(decoder, byte, step);
      break;
    case DecoderState::csi:
    case DecoderState::ss3:
      decodeSequence(decoder, byte, step);
      break;
    case DecoderState::linuxConsole:
      decodeLinuxConsole(decoder, byte, step);
      break;
    case DecoderState::utf8:
      decodeUtf8(decoder, byte, step);
      break;
  }
  return step;
}

KeyStep decodeKeyTimeout(KeyDecoder& decoder) {
  KeyStep step;
  switch (decoder.state) {
    case DecoderState::ground:
      break;
    case DecoderState::escape:
      put(step, character(kEsc));
      break;
    case DecoderState::csi:
      // ESC [ alone is Alt+[.
      put(step, decoder.sequenceLength == 0 ? extended(kAltCodes['[']) : kUnknownSequence);
      break;
    case DecoderState::ss3:
      put(step, decoder.sequenceLength == 0 ? extended(kAltCodes['O']) : kUnknownSequence);
      break;
    case DecoderState::linuxConsole:
    case DecoderState::utf8:
      put(step, kUnknownSequence);
      break;
  }
  enter(decoder, DecoderState::ground);
  return step;
}

}  // namespace progonka
