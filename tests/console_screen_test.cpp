/*
 * Checks how text in code page 866 becomes terminal bytes and how typed bytes become keys, with no
 * terminal involved: the tests call the conversion functions and compare the strings, cursor
 * columns and key codes they give. Screen tests go through show(), whose caller keeps the cursor,
 * so a second call carries on where the first stopped. The tests of local character sets are built
 * only where the POSIX host's iconv is used. The last test collects its output in variables at
 * namespace scope, because its callback takes no arguments.
 */
#include "console/console_screen.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/cp866.h"
#include "console/key_queue.h"
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include "console/posix/local_charset.h"
#endif

namespace progonka {
namespace {

TEST(Cp866Glyphs, SampleAgainstUnicode) {
  struct Sample {
    int byte;
    char16_t codePoint;
  };
  // The samples sit mostly at the ends of runs: the Cyrillic letters break off at 0xAF (U+043F)
  // and go on at 0xE0 (U+0440), with shades and box drawing between them.
  constexpr Sample kSamples[] = {
      {0x00, 0x0020}, {0x01, 0x263A}, {0x07, 0x2022}, {0x0A, 0x25D9}, {0x1B, 0x2190},
      {0x1C, 0x221F}, {0x1F, 0x25BC}, {0x41, 0x0041}, {0x7F, 0x2302}, {0x80, 0x0410},
      {0x9F, 0x042F}, {0xAF, 0x043F}, {0xB0, 0x2591}, {0xC4, 0x2500}, {0xDB, 0x2588},
      {0xE0, 0x0440}, {0xEF, 0x044F}, {0xF0, 0x0401}, {0xFC, 0x2116}, {0xFF, 0x00A0},
  };
  for (const Sample& s : kSamples) {
    EXPECT_EQ(static_cast<int>(kCp866Glyphs[static_cast<std::size_t>(s.byte)]),
              static_cast<int>(s.codePoint))
        << std::hex << s.byte;
  }
}

TEST(Cp866Glyphs, EveryByteHasItsOwnGlyph) {
  std::set<char16_t> seen;
  // Byte 0 is left out because it shows the same blank as 0x20 and would count as a duplicate.
  for (std::size_t byte = 1; byte < 256; ++byte) {
    EXPECT_TRUE(seen.insert(kCp866Glyphs[byte]).second) << std::hex << byte;
  }
}

// A round trip from byte to glyph and back. It starts at 0x20 because the pictures of the control
// bytes are not accepted as typed characters.
TEST(Cp866Glyphs, TypableCharactersMapBack) {
  // 0x7F included: "⌂" types it.
  for (std::size_t byte = 0x20; byte < 256; ++byte) {
    EXPECT_EQ(cp866FromUnicode(kCp866Glyphs[byte]), static_cast<int>(byte)) << std::hex << byte;
  }
  EXPECT_EQ(cp866FromUnicode(0x263A), -1);  // a control byte's picture
  EXPECT_EQ(cp866FromUnicode(0x20AC), -1);
  // Byte 0x0A shows U+25D9, so the line feed code itself is not a glyph of the page and has no
  // byte.
  EXPECT_EQ(cp866FromUnicode(0x0A), -1);
}

TEST(Cp866Glyphs, Utf8Encoding) {
  struct Sample {
    std::uint32_t codePoint;
    std::string_view bytes;
  };
  // One sample for each encoded length from one to four bytes. For U+0416 the low six bits, 0x16,
  // give the second byte 0x96, and the remaining 0x10 gives the first, 0xD0.
  constexpr Sample kSamples[] = {
      {0x41, "A"},
      {0x0416, "\xD0\x96"},
      {0x221F, "\xE2\x88\x9F"},
      {0x1F600, "\xF0\x9F\x98\x80"},
  };
  for (const Sample& s : kSamples) {
    std::array<char, 4> out{};
    const std::size_t length = encodeUtf8(s.codePoint, out);
    EXPECT_EQ(std::string_view(out.data(), length), s.bytes) << std::hex << s.codePoint;
  }
}

// Runs page 866 text through screenBytes and returns just the bytes it counted, as the buffer has
// no terminator. The cursor is changed in place; a test that wants a fresh start must reset it.
std::string show(std::string_view text, ScreenCursor& cursor, const GlyphTable& glyphs,
                 const TerminalControls& terminal = plainTerminal()) {
  std::array<char, kScreenBlockCapacity> out{};
  const std::size_t count =
      screenBytes(glyphs, terminal, cursor,
                  std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                text.size()),
                  out);
  return {out.data(), count};
}

TEST(ScreenBytes, ControlsActAndOthersShowTheirGlyphs) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view shown;
    int column;
  };
  // The column counts cells, not bytes: three Cyrillic letters make six bytes and end at column 3.
  // A backspace at column 0 sends nothing, so of the three after "ab" two go out. The NUL case
  // states its length, since a view made from the bare literal would be empty.
  const Case kCases[] = {
      {"glyph_1c", "x\x1cy", "x\xE2\x88\x9Fy", 3},
      {"cyrillic", "\x8C\xA5\xE2", "\xD0\x9C\xD0\xB5\xD1\x82", 3},
      {"beep", "\a", "\a", 0},
      {"backspace_at_left_edge", "\b", "", 0},
      {"backspace_stops_at_edge", "ab\b\b\b", "ab\b\b", 0},
      {"return_then_backspace", "ab\r\b", "ab\r", 0},
      {"line_feed_keeps_column", "ab\n\b", "ab\n\b", 1},
      {"escape_byte_is_a_glyph", "\x1b[2J", "\xE2\x86\x90[2J", 4},
      {"nul_is_a_blank", std::string_view("\0", 1), " ", 1},
      {"tab_is_a_glyph", "\t", "\xE2\x97\x8B", 1},
      {"del_is_a_glyph", "\x7f", "\xE2\x8C\x82", 1},
  };
  const GlyphTable glyphs = utf8Glyphs();
  for (const Case& c : kCases) {
    ScreenCursor cursor;
    EXPECT_EQ(show(c.text, cursor, glyphs), c.shown) << c.name;
    EXPECT_EQ(cursor.column, c.column) << c.name;
  }
}

TEST(ScreenBytes, AfterTheLastColumnTheCursorIsOnTheNextRow) {
  const GlyphTable glyphs = utf8Glyphs();
  // With a width of 3, "abc" fills the row and the cursor counts as column 0 of the next one, so
  // the backspace is dropped. The "d" then moves it to column 1, and the next backspace has a cell
  // to go back over.
  ScreenCursor cursor{0, 3};
  EXPECT_EQ(show("abc\b", cursor, glyphs), "abc");
  EXPECT_EQ(show("d\b", cursor, glyphs), "d\b");
  EXPECT_EQ(cursor.column, 0);
}

TEST(ScreenBytes, NoRawControlByteReachesTheTerminal) {
  const GlyphTable glyphs = utf8Glyphs();
  for (int byte = 0; byte < 256; ++byte) {
    // Column 5 of 80 keeps clear of both edges: a backspace is not swallowed at the left, and a
    // glyph moves the cursor to 6 without wrapping.
    ScreenCursor cursor{5, 80};
    const char text = static_cast<char>(byte);
    const std::string shown = show(std::string_view(&text, 1), cursor, glyphs);
    const bool acts = byte == 7 || byte == 8 || byte == 10 || byte == 13;
    if (acts) {
      EXPECT_EQ(shown, std::string(1, text)) << byte;
      continue;
    }
    ASSERT_FALSE(shown.empty()) << byte;
    for (const char c : shown) {
      // Where char is signed, UTF-8 bytes from 0x80 up are negative and would fail the test
      // against 0x20 without this cast.
      const auto u = static_cast<unsigned char>(c);
      EXPECT_TRUE(u >= 0x20 && u != 0x7F) << byte;
    }
    EXPECT_EQ(cursor.column, 6) << byte;
  }
}

// The locale's character sets come from the POSIX host's iconv.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
TEST(LocalGlyphs, Koi8r) {
  GlyphTable table;
  std::array<std::uint8_t, 128> highBytes{};
  ASSERT_EQ(localGlyphs("KOI8-R", table, highBytes), CharsetKind::singleByte);
  // Looks up a page 866 byte and gives its bytes in the local set. 0x80 is "А", for example, which
  // KOI8-R keeps at 0xE1.
  const auto glyph = [&table](int byte) {
    const auto b = static_cast<std::size_t>(byte);
    return std::string(table.bytes[b].data(), table.length[b]);
  };
  // KOI8-R (RFC 1489): "а" 0xC1, "А" 0xE1, "Ж" 0xF6, "─" 0x80, "█" 0x8D, "▀" 0x8B.
  EXPECT_EQ(glyph(0xA0), "\xC1");
  EXPECT_EQ(glyph(0x80), "\xE1");
  EXPECT_EQ(glyph(0x86), "\xF6");
  EXPECT_EQ(glyph(0xC4), "\x80");
  EXPECT_EQ(glyph(0xDB), "\x8D");
  EXPECT_EQ(glyph(0xDF), "\x8B");
  EXPECT_EQ(glyph('A'), "A");
  EXPECT_EQ(glyph(0x1C), "?");  // KOI8-R has no "∟"
  for (int byte = 0; byte < 256; ++byte) {
    const std::string shown = glyph(byte);
    // Must stop the test on failure, because the next line reads the first byte.
    ASSERT_EQ(shown.size(), 1u) << byte;
    const auto local = static_cast<unsigned char>(shown[0]);
    EXPECT_TRUE(local >= 0x20 && local != 0x7F) << byte;  // never a control byte
  }
  // highBytes goes the other way, from a local byte to the page 866 byte, and its index starts at
  // 0x80: local 0xC1 is entry 0x41 and gives 0xA0, "а".
  EXPECT_EQ(highBytes[0xC1 - 0x80], 0xA0);
  EXPECT_EQ(highBytes[0xE1 - 0x80], 0x80);
  EXPECT_EQ(highBytes[0x80 - 0x80], 0xC4);
  EXPECT_EQ(highBytes[0x8D - 0x80], 0xDB);
}

// Multi-byte sets: each glyph in its own bytes, up to four, the substitute
// where the set lacks the character.
TEST(LocalGlyphs, MultiByteSets) {
  struct Case {
    const char* codeset;
    int byte;
    std::string_view shown;
  };
  constexpr Case kCases[] = {
      {"GB18030", 0x86, "\xA7\xA8"},          // Ж
      {"GB18030", 0x1C, "\xA8\x4E"},          // ∟
      {"GB18030", 0xC9, "\xA8\x58"},          // ╔
      {"GB18030", 0x10, "\x81\x37\x9C\x38"},  // ► U+25BA, four bytes
      {"GB18030", 'A', "A"},
      {"EUC-JP", 0x86, "\xA7\xA8"},
      {"EUC-JP", 0x1C, "?"},  // no ∟
      {"EUC-JP", 0xC9, "?"},  // no ╔
      {"BIG5", 0x86, "?"},    // the C library's Big5 has no Cyrillic
      {"BIG5", 0x1C, "\xA1\xE8"},
      {"BIG5", 0xC9, "\xF9\xDD"},
  };
  for (const Case& c : kCases) {
    GlyphTable table;
    std::array<std::uint8_t, 128> highBytes{};
    // The kind belongs to the set, not to the character looked up: GB18030 has to be multiByte
    // even for 'A', which takes one byte.
    ASSERT_EQ(localGlyphs(c.codeset, table, highBytes), CharsetKind::multiByte) << c.codeset;
    const auto b = static_cast<std::size_t>(c.byte);
    EXPECT_EQ(std::string_view(table.bytes[b].data(), table.length[b]), c.shown)
        << c.codeset << " " << c.byte;
  }
}

TEST(LocalGlyphs, UnknownSet) {
  GlyphTable table;
  std::array<std::uint8_t, 128> highBytes{};
  EXPECT_EQ(localGlyphs("NO-SUCH-CHARACTER-SET", table, highBytes), CharsetKind::unknown);
}

// Keys typed in GB18030: a whole character is one key, the characters code
// page 866 lacks and malformed ones count too, escape sequences go through.
TEST(LocalInput, Gb18030Keys) {
  struct Case {
    const char* name;
    std::string_view bytes;
    std::vector<std::pair<int, int>> keys;  // (0 character / 1 extended, code)
  };
  // A broken character costs one unknown key and must not swallow what follows. After the lone
  // lead byte 0xA7 the escape still begins an arrow key, and after 0xFF the "z" still arrives. The
  // trail byte 0x4E is also ASCII "N", which must not show up as a key of its own.
  const Case kCases[] = {
      {"cyrillic", "\xA7\xA8", {{0, 0x86}}},
      {"ascii_trail_byte", "\xA8\x4E", {{1, scan::kUnknownCharacter}}},  // ∟: no key types it
      {"han", "\xD6\xD0", {{1, scan::kUnknownCharacter}}},
      {"euro", "\xA2\xE3", {{1, scan::kUnknownCharacter}}},
      {"four_bytes", "\x81\x30\x81\x30x", {{1, scan::kUnknownCharacter}, {0, 'x'}}},
      {"ascii", "ab", {{0, 'a'}, {0, 'b'}}},
      {"arrow", "\x1b[A", {{1, 0x48}}},
      {"lead_then_escape", "\xA7\x1b[B", {{1, scan::kUnknownSequence}, {1, 0x50}}},
      {"bad_lead", "\xFFz", {{1, scan::kUnknownSequence}, {0, 'z'}}},
      {"unfinished_at_timeout", "\xA7", {{1, scan::kUnknownSequence}}},
  };
  for (const Case& c : kCases) {
    LocalInput input;
    ASSERT_TRUE(openLocalInput(input, "GB18030"));
    // The host's UTF-8, as the console's key decoder reads it.
    KeyDecoder decoder;
    KeyQueue queue;
    // Second stage of the path: localInputByte may give no bytes or several for one typed byte,
    // and each goes through the key decoder into the queue.
    const auto decodeAll = [&](const HostInput& out) {
      for (std::uint8_t i = 0; i < out.byteCount; ++i) {
        queueKeys(queue, decodeKeyByte(decoder, out.bytes[i]));
      }
    };
    for (const char byte : c.bytes) {
      HostInput out;
      localInputByte(input, static_cast<std::uint8_t>(byte), out);
      decodeAll(out);
    }
    HostInput atTheEnd;
    // The order matters: the character converter is flushed first, as it may still hold a lead
    // byte, and its output is decoded before the key decoder gets its own time out. The case
    // "unfinished_at_timeout" gets its key from this step.
    localInputTimeout(input, atTheEnd);
    decodeAll(atTheEnd);
    queueKeys(queue, decodeKeyTimeout(decoder));
    closeLocalInput(input);
    std::vector<std::pair<int, int>> keys;
    while (keyQueued(queue)) {
      const Key key = takeKey(queue);
      keys.emplace_back(key.kind == KeyKind::extended ? 1 : 0, key.code);
    }
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

#endif

// A terminal that can go up a row and leaves wrapping to the console. The 40 in toLastColumn has
// to agree with the cursor width of 40 in the erase test.
TerminalControls xtermLike() {
  TerminalControls terminal = plainTerminal();
  setControl(terminal.up, "\x1b[A");
  setControl(terminal.toLastColumn, "\x1b[40G");
  setControl(terminal.clearToEnd, "\x1b[K");
  terminal.wrapsItself = false;
  return terminal;
}

// After the last column the cursor goes to the start of the next row at
// once: by the terminal itself, or by the console where the terminal would
// wait (pending wrap) or stay.
TEST(ScreenBytes, WrapOnTheTerminalsTerms) {
  const GlyphTable glyphs = utf8Glyphs();
  ScreenCursor cursor{0, 4};
  EXPECT_EQ(show("abcde", cursor, glyphs, xtermLike()), "abcd\r\ne");
  EXPECT_EQ(cursor.column, 1);
  // The first call left the column at 1; without this reset the second would wrap after three
  // characters and end at column 2.
  cursor = ScreenCursor{0, 4};
  EXPECT_EQ(show("abcde", cursor, glyphs, plainTerminal()), "abcde");
  EXPECT_EQ(cursor.column, 1);
}

TEST(EraseBytes, OnTheSameRowAndAcrossRows) {
  struct Case {
    const char* name;
    std::uint16_t column;
    bool canGoUp;
    std::string_view bytes;
    int columnAfter;
  };
  // On the same row a backspace steps onto the character, a blank covers it and another backspace
  // returns. From column 0 the cursor goes up to the last column, which the terminal counts as 40
  // and the cursor as 39. Without a way up nothing is sent and the column stays.
  constexpr Case kCases[] = {
      {"same_row", 5, true, "\b \b", 4},
      {"first_column_of_a_row", 1, true, "\b \b", 0},
      {"row_above", 0, true, "\x1b[A\x1b[40G\x1b[K", 39},
      {"row_above_unreachable", 0, false, "", 0},
  };
  for (const Case& c : kCases) {
    TerminalControls terminal = c.canGoUp ? xtermLike() : plainTerminal();
    ScreenCursor cursor{c.column, 40};
    std::array<char, kEraseCapacity> out{};
    const std::size_t count = eraseBytes(terminal, cursor, out);
    EXPECT_EQ(std::string_view(out.data(), count), c.bytes) << c.name;
    EXPECT_EQ(cursor.column, c.columnAfter) << c.name;
  }
}

TEST(LocaleName, Utf8OnlyWhenTheNameSaysSo) {
  struct Case {
    std::string_view name;
    bool utf8;
  };
  // The set is what stands between the dot and any "@", compared without regard to case or
  // punctuation, so "U_T_F_8" counts and "UTF-8X" does not. An empty name, "C" and "POSIX" count
  // as UTF-8 though they name no set; "ru_RU" does not.
  constexpr Case kCases[] = {
      {"", true},
      {"C", true},
      {"POSIX", true},
      {"C.UTF-8", true},
      {"C.utf8", true},
      {"ru_RU.UTF-8", true},
      {"en_US.utf-8@euro", true},
      {"ru_RU.U_T_F_8", true},
      {"ru_RU", false},
      {"ru_RU.KOI8-R", false},
      {"ru_RU.CP1251", false},
      {"de_DE.UTF-16", false},
      {"de_DE.UTF-8X", false},
      {"C.", false},
      {"ru_RU@UTF-8", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(utf8LocaleName(c.name), c.utf8) << c.name;
  }
}

// Held bytes: however much is held, each block goes out once and in order,
// presented before the room runs out.
HeldBytes held;
std::string presented;
int presentations = 0;

// The callback given to the hold functions: it takes what is held, appends it to the record and
// counts the call, so the test sees both order and number of presentations.
void presentHeld() {
  const std::span<const char> bytes = takeHeld(held);
  presented.append(bytes.data(), bytes.size());
  ++presentations;
}

TEST(HeldBytes, PresentedInOrderWhenTheRoomRunsOut) {
  const GlyphTable glyphs = utf8Glyphs();
  const TerminalControls terminal = plainTerminal();
  ScreenCursor cursor;
  std::string expected;
  // These 300 lines come to 5290 bytes of UTF-8, and the three bars make 5293. All of it has to
  // fit in the held room, as the check after the loop expects no presentation yet.
  for (int block = 0; block < 300; ++block) {
    // "Привет" and a number: glyphs of two bytes and of one.
    const std::string text = "\x8f\xe0\xa8\xa2\xa5\xe2 " + std::to_string(block) + "\r\n";
    expected += "Привет " + std::to_string(block) + "\r\n";
    holdText(held, glyphs, terminal, cursor,
             std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
             presentHeld);
    if (block % 100 == 0) {
      // Each text ends with a line end, so the cursor is at column 0 here. holdBytes is given no
      // cursor, so the bar leaves that column as it was.
      holdErasures(held, terminal, cursor, 2, presentHeld);
      holdBytes(held, "|", presentHeld);
      expected += "|";  // at the left edge of a plain terminal nothing is erased
    }
  }
  EXPECT_EQ(presentations, 0) << "held until the room runs out";
  // Another 400 lines of 42 bytes, 16800 in all, to overrun the room. A change of its size must
  // keep it above the first loop's total and below the sum of both.
  for (int line = 0; line < 400; ++line) {
    holdBytes(held, "0123456789012345678901234567890123456789\r\n", presentHeld);
    expected += "0123456789012345678901234567890123456789\r\n";
  }
  EXPECT_GE(presentations, 1);
  // Fetches the remainder, which did not fill the room and so was not presented by itself. The
  // comparison needs it, and the take after it must find nothing left.
  presentHeld();
  EXPECT_EQ(presented, expected);
  EXPECT_TRUE(takeHeld(held).empty());
}

}  // namespace
}  // namespace progonka
