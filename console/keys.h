// Turning the bytes a terminal sends into PC keys.
//
// The decoder is fed one byte at a time and gives at most kMaxKeysPerStep
// keys per step. Escape sequences of the usual xterm, VT220, rxvt and Linux
// console kinds become extended keys with their PC scan codes; a multi-byte
// UTF-8 character becomes one key with its code page 866 byte. ESC before a
// key is Alt held with it: the key's PC scan code (for a Russian letter the
// key it has on the Russian layout), the unknown sequence where the PC
// keyboard has none. Every key
// press gives a key: one the PC keyboard has no code for is an extended key
// with one of the two codes of its own (scan::kUnknownCharacter,
// scan::kUnknownSequence). When the decoder holds an unfinished sequence and
// no byte follows within a short time, the caller feeds a timeout instead: a
// lone Esc is then key 27.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace progonka {

enum class KeyKind : std::uint8_t {
  character,  // `code` is a code page 866 byte (control bytes included)
  extended,   // `code` is a PC scan code (the key reads as 0, then the code)
  ignored,    // no key press at all (a modifier key alone): never queued
};

struct Key {
  KeyKind kind = KeyKind::character;
  std::uint8_t code = 0;
};

inline constexpr std::size_t kMaxKeysPerStep = 2;

struct KeyStep {
  std::array<Key, kMaxKeysPerStep> keys{};
  std::uint8_t count = 0;
};

enum class DecoderState : std::uint8_t {
  ground,
  escape,        // after ESC
  csi,           // after ESC [
  linuxConsole,  // after ESC [ [ (F1 to F5 of the Linux console)
  ss3,           // after ESC O
  utf8,          // inside a multi-byte UTF-8 character
};

inline constexpr std::size_t kSequenceCapacity = 16;

struct KeyDecoder {
  DecoderState state = DecoderState::ground;
  // Parameter and intermediate bytes of the sequence in progress.
  std::array<std::uint8_t, kSequenceCapacity> sequence{};
  std::uint8_t sequenceLength = 0;
  bool sequenceOverflow = false;
  // The UTF-8 character in progress.
  std::uint32_t codePoint = 0;
  std::uint8_t continuationsLeft = 0;
  std::uint8_t continuationsTotal = 0;
  bool altHeld = false;  // the character came after ESC: Alt with its key
  // For an 8-bit terminal character set (not UTF-8): the code page 866 byte
  // of each byte 0x80 to 0xFF, 0 where code page 866 lacks the character.
  bool eightBit = false;
  std::array<std::uint8_t, 128> highBytes{};
};

// Drops any unfinished sequence; keeps the character set.
void resetKeyDecoder(KeyDecoder& decoder);

KeyStep decodeKeyByte(KeyDecoder& decoder, std::uint8_t byte);

// No byte came within the wait: an unfinished sequence is resolved.
KeyStep decodeKeyTimeout(KeyDecoder& decoder);

// An unfinished sequence is held (the caller waits only a short time).
inline bool keySequencePending(const KeyDecoder& decoder) {
  return decoder.state != DecoderState::ground;
}

// The PC keys that have no character of their own.
enum class PcKey : std::uint8_t {
  up,
  down,
  right,
  left,
  home,
  end,
  pageUp,
  pageDown,
  insert,
  del,
  center,  // keypad 5
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  count
};

// Modifier bits, as in xterm's modifier parameter less one.
inline constexpr unsigned kModifierShift = 1;
inline constexpr unsigned kModifierAlt = 2;
inline constexpr unsigned kModifierCtrl = 4;

// The PC scan code of `key` with `modifiers` held: Alt before Ctrl before
// Shift, the plain code where the PC keyboard has none of its own.
std::uint8_t pcScanCode(PcKey key, unsigned modifiers);

// The PC scan code of Alt with the ASCII key `character` (a printable one,
// Backspace, Tab or Enter), 0 where the PC keyboard gives none.
std::uint8_t altScanCode(std::uint8_t character);

// PC scan codes the decoder gives of its own; the others come from its
// table of PC keys.
namespace scan {
inline constexpr std::uint8_t kF1 = 0x3B;  // F1 to F10: 0x3B to 0x44
inline constexpr std::uint8_t kShiftTab = 0x0F;
inline constexpr std::uint8_t kCtrlAt = 0x03;  // Ctrl-@ (byte 0)
// Keys the PC keyboard has no code for, read as 0 and then these (codes the
// PC keyboard never gives): a character that code page 866 lacks (€, ґ, 中),
// and an escape sequence the decoder does not know or a malformed one (the
// Menu key, ESC [ 2 9 ~; a broken UTF-8 character).
inline constexpr std::uint8_t kUnknownCharacter = 0xFE;
inline constexpr std::uint8_t kUnknownSequence = 0xFF;
}  // namespace scan

}  // namespace progonka
