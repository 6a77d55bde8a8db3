#include "console/keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_queue.h"

namespace progonka {
namespace {

// A key written compactly: 'c' character, 'x' extended ('i' ignored, which
// the decoder must never give).
struct Expected {
  char kind;
  int code;
  bool operator==(const Expected&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Expected& key) {
  return out << key.kind << ':' << key.code;
}

Expected toExpected(const Key& key) {
  switch (key.kind) {
    case KeyKind::character:
      return {'c', key.code};
    case KeyKind::extended:
      return {'x', key.code};
    case KeyKind::ignored:
      break;
  }
  return {'i', key.code};  // the decoder never gives one: every press counts
}

// The keys the PC keyboard has no code for.
const Expected kNoGlyph{'x', scan::kUnknownCharacter};
const Expected kUnknown{'x', scan::kUnknownSequence};

void collect(const KeyStep& step, std::vector<Expected>& keys) {
  ASSERT_LE(step.count, kMaxKeysPerStep);
  for (std::uint8_t i = 0; i < step.count; ++i) {
    keys.push_back(toExpected(step.keys[i]));
  }
}

// Feeds the bytes; '\xFE' never reaches the decoder here: the stream is
// given with an explicit timeout at the end when `timeout` is set.
std::vector<Expected> decode(KeyDecoder& decoder, std::string_view bytes, bool timeout) {
  std::vector<Expected> keys;
  for (const char c : bytes) {
    collect(decodeKeyByte(decoder, static_cast<std::uint8_t>(c)), keys);
  }
  if (timeout) {
    collect(decodeKeyTimeout(decoder), keys);
  }
  return keys;
}

struct Case {
  const char* name;
  std::string_view bytes;
  bool timeout;
  std::vector<Expected> keys;
};

using namespace std::string_view_literals;

const std::vector<Case> kCases = {
    // Plain bytes and controls.
    {"letter", "a", false, {{'c', 'a'}}},
    {"enter", "\r", false, {{'c', 13}}},
    {"line_feed", "\n", false, {{'c', 10}}},
    {"backspace_del_is_pc_backspace", "\x7f", false, {{'c', 8}}},
    {"ctrl_h", "\x08", false, {{'c', 8}}},
    {"ctrl_z_and_ctrl_backslash", "\x1a\x1c", false, {{'c', 0x1A}, {'c', 0x1C}}},
    {"ctrl_at_is_extended_3", "\0"sv, false, {{'x', 3}}},
    // F1 to F4: xterm SS3, VT220 and the Linux console.
    {"xterm_f1_f4",
     "\x1bOP\x1bOQ\x1bOR\x1bOS",
     false,
     {{'x', 0x3B}, {'x', 0x3C}, {'x', 0x3D}, {'x', 0x3E}}},
    {"vt220_f1_f4",
     "\x1b[11~\x1b[12~\x1b[13~\x1b[14~",
     false,
     {{'x', 0x3B}, {'x', 0x3C}, {'x', 0x3D}, {'x', 0x3E}}},
    {"linux_f1_f5",
     "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     false,
     {{'x', 0x3B}, {'x', 0x3C}, {'x', 0x3D}, {'x', 0x3E}, {'x', 0x3F}}},
    {"f5_to_f12",
     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     false,
     {{'x', 0x3F},
      {'x', 0x40},
      {'x', 0x41},
      {'x', 0x42},
      {'x', 0x43},
      {'x', 0x44},
      {'x', 0x85},
      {'x', 0x86}}},
    // Cursor and editing keys.
    {"csi_arrows",
     "\x1b[A\x1b[B\x1b[C\x1b[D",
     false,
     {{'x', 0x48}, {'x', 0x50}, {'x', 0x4D}, {'x', 0x4B}}},
    {"ss3_arrows",
     "\x1bOA\x1bOB\x1bOC\x1bOD",
     false,
     {{'x', 0x48}, {'x', 0x50}, {'x', 0x4D}, {'x', 0x4B}}},
    {"home_forms",
     "\x1b[H\x1bOH\x1b[1~\x1b[7~",
     false,
     {{'x', 0x47}, {'x', 0x47}, {'x', 0x47}, {'x', 0x47}}},
    {"end_forms",
     "\x1b[F\x1bOF\x1b[4~\x1b[8~",
     false,
     {{'x', 0x4F}, {'x', 0x4F}, {'x', 0x4F}, {'x', 0x4F}}},
    {"page_insert_delete",
     "\x1b[5~\x1b[6~\x1b[2~\x1b[3~",
     false,
     {{'x', 0x49}, {'x', 0x51}, {'x', 0x52}, {'x', 0x53}}},
    {"keypad_center", "\x1b[E", false, {{'x', 0x4C}}},
    {"shift_tab", "\x1b[Z", false, {{'x', 0x0F}}},
    // xterm modifier parameters (1 + Shift 1, Alt 2, Ctrl 4).
    {"ctrl_left", "\x1b[1;5D", false, {{'x', 0x73}}},
    {"ctrl_right_with_shift", "\x1b[1;6C", false, {{'x', 0x74}}},
    {"alt_up", "\x1b[1;3A", false, {{'x', 0x98}}},
    {"shift_f1", "\x1b[1;2P", false, {{'x', 0x54}}},
    {"ctrl_f5", "\x1b[15;5~", false, {{'x', 0x62}}},
    {"alt_f10", "\x1b[21;3~", false, {{'x', 0x71}}},
    {"shift_f12", "\x1b[24;2~", false, {{'x', 0x88}}},
    {"ctrl_delete", "\x1b[3;5~", false, {{'x', 0x93}}},
    {"shift_up_has_no_code_of_its_own", "\x1b[1;2A", false, {{'x', 0x48}}},
    {"ss3_old_modifier", "\x1bO5P", false, {{'x', 0x5E}}},
    // rxvt forms.
    {"rxvt_shift_f2", "\x1b[12$", false, {{'x', 0x55}}},
    {"rxvt_ctrl_f3", "\x1b[13^", false, {{'x', 0x60}}},
    {"rxvt_shift_up_ctrl_up", "\x1b[a\x1bOa", false, {{'x', 0x48}, {'x', 0x8D}}},
    // The keypad in application mode.
    {"keypad_application",
     "\x1bOM\x1bOp\x1bOk\x1bOX",
     false,
     {{'c', 13}, {'c', '0'}, {'c', '+'}, {'c', '='}}},
    // Alt with a letter or digit.
    {"alt_letters",
     "\x1bq\x1b"
     "a\x1bm\x1bX",
     false,
     {{'x', 0x10}, {'x', 0x1E}, {'x', 0x32}, {'x', 0x2D}}},
    {"alt_digits",
     "\x1b"
     "1\x1b"
     "9\x1b"
     "0",
     false,
     {{'x', 0x78}, {'x', 0x80}, {'x', 0x81}}},
    {"alt_backspace_tab_enter",
     "\x1b\x7f\x1b\t\x1b\r",
     false,
     {{'x', 0x0E}, {'x', 0xA5}, {'x', 0x1C}}},
    // Esc alone and unfinished sequences at the timeout.
    {"lone_esc_waits_for_more", "\x1b", false, {}},
    {"lone_esc_at_timeout", "\x1b", true, {{'c', 27}}},
    {"two_escs", "\x1b\x1b", true, {{'c', 27}, {'c', 27}}},
    {"esc_then_control", "\x1b\x01", false, {{'c', 27}, {'c', 1}}},
    {"esc_bracket_is_alt_bracket", "\x1b[", true, {{'x', 0x1A}}},
    {"esc_o_is_alt_o", "\x1bO", true, {{'x', 0x18}}},
    {"unfinished_csi", "\x1b[1;5", true, {kUnknown}},
    {"unfinished_linux", "\x1b[[", true, {kUnknown}},
    // Garbage.
    {"unknown_number", "\x1b[99~x", false, {kUnknown, {'c', 'x'}}},
    {"private_reply", "\x1b[?1;2c", false, {kUnknown}},
    {"intermediate_byte", "\x1b[1 A", false, {kUnknown}},
    {"three_parameters", "\x1b[1;2;3~", false, {kUnknown}},
    {"control_inside_csi", "\x1b[1\r", false, {kUnknown, {'c', 13}}},
    {"esc_inside_csi", "\x1b[1\x1b[B", false, {kUnknown, {'x', 0x50}}},
    {"esc_inside_linux_console_key", "\x1b[[\x1b[B", false, {kUnknown, {'x', 0x50}}},
    {"bad_linux_key", "\x1b[[Zq", false, {kUnknown, {'c', 'q'}}},
    {"high_byte_inside_csi", "\x1b[\xD0\x96", false, {kUnknown, {'c', 0x86}}},
    {"unknown_ss3", "\x1bOz", false, {kUnknown}},
    // UTF-8.
    {"cyrillic", "\xD0\x96\xD1\x8F\xD0\x81", false, {{'c', 0x86}, {'c', 0xEF}, {'c', 0xF0}}},
    {"box_and_nbsp", "\xE2\x94\x80\xC2\xA0", false, {{'c', 0xC4}, {'c', 0xFF}}},
    {"euro_is_not_in_866", "\xE2\x82\xAC", false, {kNoGlyph}},
    {"emoji", "\xF0\x9F\x98\x80", false, {kNoGlyph}},
    {"smiley_glyph_does_not_type_control", "\xE2\x98\xBA", false, {kNoGlyph}},
    // Alt with a letter of another alphabet: ESC and the letter are one key,
    // a Russian letter's the scan code of its key on the Russian layout.
    {"alt_cyrillic",
     "\x1b\xD0\x96\x1b\xD0\xB6\x1b\xD0\xB9\x1b\xD1\x91\x1b\xD1\x8E",
     false,
     {{'x', 0x27}, {'x', 0x27}, {'x', 0x10}, {'x', 0x29}, {'x', 0x34}}},
    {"alt_with_a_character_without_a_key",
     "\x1b\xE2\x94\x80\x1b\xE2\x82\xAC",
     false,
     {kUnknown, kUnknown}},
    {"alt_with_an_unfinished_letter", "\x1b\xD0", true, {kUnknown}},
    {"alt_with_a_broken_letter",
     "\x1b\xD0"
     "a",
     false,
     {kUnknown, {'c', 'a'}}},
    {"house_glyph_types_127", "\xE2\x8C\x82", false, {{'c', 0x7F}}},
    // Invalid UTF-8.
    {"stray_continuation", "\x80", false, {kUnknown}},
    {"lead_then_ascii",
     "\xD0"
     "a",
     false,
     {kUnknown, {'c', 'a'}}},
    {"overlong_two", "\xC0\xAF", false, {kUnknown, kUnknown}},
    {"overlong_three", "\xE0\x80\x80", false, {kUnknown}},
    {"surrogate", "\xED\xA0\x80", false, {kUnknown}},
    {"beyond_unicode", "\xF4\x90\x80\x80", false, {kUnknown}},
    {"ff_byte", "\xFF", false, {kUnknown}},
    {"unfinished_at_timeout", "\xD0", true, {kUnknown}},
    {"lead_then_sequence", "\xD0\x1b[A", false, {kUnknown, {'x', 0x48}}},
};

TEST(KeyDecoder, SequencesGiveTheirKeys) {
  for (const Case& c : kCases) {
    KeyDecoder decoder;
    EXPECT_EQ(decode(decoder, c.bytes, c.timeout), c.keys) << c.name;
    EXPECT_EQ(keySequencePending(decoder), std::string_view(c.name) == "lone_esc_waits_for_more")
        << c.name;
  }
}

TEST(KeyDecoder, EightBitCharacterSetUsesItsTable) {
  KeyDecoder decoder;
  decoder.eightBit = true;
  decoder.highBytes[0xC1 - 0x80] = 0xA0;  // KOI8-R "а"
  EXPECT_EQ(decode(decoder, "\xC1\xC2z", false),
            (std::vector<Expected>{{'c', 0xA0}, kNoGlyph, {'c', 'z'}}));
  // Alt with a letter: its key's scan code (а is on the F key).
  EXPECT_EQ(decode(decoder, "\x1b\xC1\x1b\xC2", false),
            (std::vector<Expected>{{'x', 0x21}, kUnknown}));
}

// A character of another set reaches the decoder in UTF-8 (the host
// converts it): after ESC it is Alt held with its key too.
TEST(KeyDecoder, CharactersAfterEscAreAltKeys) {
  KeyDecoder decoder;
  EXPECT_EQ(decode(decoder, "\x1b\xD0\xB6\xD0\xB6\x1b\xE2\x82\xAC", false),  // ж ж €
            (std::vector<Expected>{{'x', 0x27}, {'c', 0xA6}, kUnknown}));
}

TEST(KeyDecoder, ResetDropsAnUnfinishedSequence) {
  KeyDecoder decoder;
  EXPECT_TRUE(decode(decoder, "\x1b[1;", false).empty());
  resetKeyDecoder(decoder);
  EXPECT_FALSE(keySequencePending(decoder));
  EXPECT_EQ(decode(decoder, "A", false), (std::vector<Expected>{{'c', 'A'}}));
}

// Any byte stream: the decoder never holds a sequence past a timeout, gives
// no extended key without a code, and reads a good key right after.
TEST(KeyDecoder, AnyStreamResynchronises) {
  std::uint32_t state = 12345;
  for (int round = 0; round < 2000; ++round) {
    KeyDecoder decoder;
    std::string bytes;
    const int length = static_cast<int>(state % 24);
    for (int i = 0; i < length; ++i) {
      state = state * 1103515245u + 12345u;
      // Bias towards the bytes sequences are made of.
      constexpr std::string_view kLikely = "\x1b[O;0123456789~ABCDPQRS$^@\xD0\xE2\x80\x96";
      const std::uint32_t pick = (state >> 16) % 3;
      bytes.push_back(pick == 0 ? static_cast<char>(state >> 24)
                                : kLikely[(state >> 20) % kLikely.size()]);
    }
    for (const Expected& key : decode(decoder, bytes, true)) {
      if (key.kind == 'x') {
        EXPECT_NE(key.code, 0) << round;
      }
    }
    EXPECT_FALSE(keySequencePending(decoder)) << round;
    EXPECT_EQ(decode(decoder, "\x1b[15~", false), (std::vector<Expected>{{'x', 0x3F}})) << round;
  }
}

// Every key press counts: a stream of presses of each kind gives one key
// per press, in order, the unknown ones included.
TEST(KeyQueue, EveryPressIsQueuedAndReadAsItsCodes) {
  KeyDecoder decoder;
  KeyQueue queue;
  constexpr std::string_view kPresses[] = {"a",        "\xE2\x82\xAC", "\x1b[29~", "\xD0\x96",
                                           "\x1b[15~", "\xE4\xB8\xAD", "\x1b[1 A", "\r"};
  for (const std::string_view press : kPresses) {
    for (const char c : press) {
      queueKeys(queue, decodeKeyByte(decoder, static_cast<std::uint8_t>(c)));
    }
  }
  std::vector<int> codes;
  while (keyQueued(queue)) {
    codes.push_back(takeKeyCode(queue));
  }
  EXPECT_EQ(codes,
            (std::vector<int>{'a', 0, scan::kUnknownCharacter, 0, scan::kUnknownSequence, 0x86, 0,
                              0x3F, 0, scan::kUnknownCharacter, 0, scan::kUnknownSequence, 13}));
}

TEST(KeyQueue, AWholeKeyAfterAFirstCodeIsItsScanCode) {
  KeyQueue queue;
  KeyStep step;
  step.keys[0] = Key{KeyKind::extended, 0x3B};
  step.keys[1] = Key{KeyKind::character, 'q'};
  step.count = 2;
  queueKeys(queue, step);
  EXPECT_EQ(takeKeyCode(queue), 0);
  const Key scanned = takeKey(queue);
  EXPECT_EQ(toExpected(scanned), (Expected{'x', 0x3B}));
  EXPECT_EQ(toExpected(takeKey(queue)), (Expected{'c', 'q'}));
  EXPECT_FALSE(keyQueued(queue));
}

TEST(KeyQueue, AFullQueueDropsTheRest) {
  KeyQueue queue;
  KeyStep step;
  step.keys[0] = Key{KeyKind::character, 'k'};
  step.count = 1;
  for (std::size_t i = 0; i < kKeyQueueCapacity + 5; ++i) {
    queueKeys(queue, step);
  }
  EXPECT_EQ(queue.count, kKeyQueueCapacity);
  clearKeys(queue);
  EXPECT_FALSE(keyQueued(queue));
}

TEST(KeyDecoder, LongParameterRunIsDroppedWhole) {
  KeyDecoder decoder;
  const std::string bytes = "\x1b[" + std::string(300, '1') + "~q";
  EXPECT_EQ(decode(decoder, bytes, false), (std::vector<Expected>{kUnknown, {'c', 'q'}}));
}

}  // namespace
}  // namespace progonka
