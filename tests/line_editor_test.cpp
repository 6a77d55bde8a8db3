#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace progonka {
namespace {

struct Result {
  std::string echo;
  int length;
  bool done;
};

const std::string kErase = "\b \b";

// Feeds the bytes as character keys (an 'X' in `extendedAt` positions feeds
// an extended key instead) and gathers the echo, each erased character
// written as kErase.
Result edit(std::string_view keys, std::string_view kinds = {}) {
  LineEditor editor;
  startLine(editor);
  Result result{{}, 0, false};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const bool extended = i < kinds.size() && kinds[i] == 'X';
    const Key key{extended ? KeyKind::extended : KeyKind::character,
                  static_cast<std::uint8_t>(keys[i])};
    const LineEcho echo = editLine(editor, key);
    EXPECT_TRUE(echo.erased == 0 || echo.count == 0) << "a key erases or shows, not both";
    for (std::uint8_t k = 0; k < echo.erased; ++k) {
      result.echo += kErase;
    }
    result.echo.append(reinterpret_cast<const char*>(echo.bytes.data()), echo.count);
  }
  result.length = editor.length;
  result.done = editor.done;
  return result;
}

struct Case {
  const char* name;
  std::string keys;
  std::string echo;
  int length;
  bool done;
};

const std::vector<Case> kCases = {
    {"typing_and_enter", "abc\r", "abc\r\n", 3, true},
    // Ctrl-J: a line feed typed ahead while the terminal was in its own
    // mode (which turns Enter into a line feed), or a line of piped input.
    {"line_feed_is_enter", "x\n", "x\r\n", 1, true},
    {"backspace", "ab\bc", "ab" + kErase + "c", 2, false},
    // Byte 127 (the glyph "⌂", Ctrl-Backspace on the PC) is printable; the
    // terminal's Backspace key comes as byte 8.
    {"byte_127_is_printable", "ab\x7f", "ab\x7f", 3, false},
    {"ctrl_s", "ab\x13", "ab" + kErase, 1, false},
    {"backspace_on_empty_line", "\b\x13", "", 0, false},
    {"esc_erases_all", "abc\x1b", "abc" + kErase + kErase + kErase, 0, false},
    {"ctrl_a_erases_all", "ab\x01", "ab" + kErase + kErase, 0, false},
    {"ctrl_d_brings_back_one", "abc\b\b\x04", "abc" + kErase + kErase + "b", 2, false},
    {"ctrl_f_brings_back_all", "abc\x1b\x06", "abc" + kErase + kErase + kErase + "abc", 3, false},
    {"ctrl_d_without_erased", "ab\x04\x06", "ab", 2, false},
    {"typing_over_erased_keeps_the_rest", "abc\b\bx\x06", "abc" + kErase + kErase + "xc", 3, false},
    {"ignored_controls", "a\x1a\x02\t\x0e\x1c", "a", 1, false},
    {"high_bytes_echo_as_themselves", "\x80\xff\xb0", "\x80\xff\xb0", 3, false},
    {"keys_after_enter_do_nothing", "a\rb\b", "a\r\n", 1, true},
};

TEST(LineEditor, KeysGiveTheirEcho) {
  for (const Case& c : kCases) {
    const Result result = edit(c.keys);
    EXPECT_EQ(result.echo, c.echo) << c.name;
    EXPECT_EQ(result.length, c.length) << c.name;
    EXPECT_EQ(result.done, c.done) << c.name;
  }
}

TEST(LineEditor, ExtendedKeysAreIgnored) {
  // F1 (0x3B, ";") and Left (0x4B, "K") as extended keys, not characters.
  const Result result = edit("a;Kb", ".XX.");
  EXPECT_EQ(result.echo, "ab");
  EXPECT_EQ(result.length, 2);
  // The keys the PC keyboard has no code for, likewise.
  const Result unknown = edit("a\xFE\xFF\rb", ".XXX.");
  EXPECT_EQ(unknown.echo, "ab");
  EXPECT_FALSE(unknown.done);
}

TEST(LineEditor, AtMost126Characters) {
  const std::string full(126, 'a');
  Result result = edit(full + "bc");
  EXPECT_EQ(result.echo, full);
  EXPECT_EQ(result.length, 126);

  // One erased makes room for exactly one more.
  result = edit(full + "\b" + "bc\r");
  EXPECT_EQ(result.echo, full + kErase + "b\r\n");
  EXPECT_EQ(result.length, 126);

  // Erasing the whole full line echoes all 126 erasures.
  result = edit(full + "\x1b");
  std::string erased = full;
  for (int i = 0; i < 126; ++i) {
    erased += kErase;
  }
  EXPECT_EQ(result.echo, erased);
  EXPECT_EQ(result.length, 0);
}

}  // namespace
}  // namespace progonka
