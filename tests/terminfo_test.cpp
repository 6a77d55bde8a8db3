// The program's own reader of compiled terminfo entries: entries made here
// byte by byte (both formats, odd layouts, broken files, the search order),
// the parameter language by a table, and, where the build has the system's
// terminal library, every entry on the machine read by both and compared.
#include "console/posix/terminfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_support.h"

#if defined(PROGONKA_TEST_TINFO)
#include <term.h>
#endif

namespace progonka {
namespace {

namespace fs = std::filesystem;

// Capability places in an entry's sections.
constexpr int kAm = 1;
constexpr int kXenl = 4;
constexpr int kGn = 6;
constexpr int kHc = 7;
constexpr int kBel = 1;
constexpr int kCr = 2;
constexpr int kClear = 5;
constexpr int kEl = 6;
constexpr int kHpa = 8;
constexpr int kCub1 = 14;
constexpr int kCuu1 = 19;
constexpr int kCuf = 112;

// A compiled entry, as tic would write it.
struct Entry {
  bool wideNumbers = false;
  std::string names = "fixture|a terminal of the test's";
  std::vector<int> booleans;  // true flags, by place
  int numberCount = 3;
  std::map<int, std::optional<std::string>> strings;  // by place; nullopt: cancelled
  // Must stay above the highest place used in `strings` (kCuf, 112), because bytes() indexes its
  // offset list by place without a check.
  int stringCount = 120;

  std::string bytes() const {
    std::string out;
    // Writes the low byte first. A negative value keeps its two's complement bits, so -1 becomes
    // FF FF and -2 becomes FE FF.
    const auto word = [&out](int value) {
      out += static_cast<char>(value & 0xFF);
      out += static_cast<char>((value >> 8) & 0xFF);
    };
    std::string table;
    // Starts every place at -1, the mark for an absent string; -2 marks a cancelled one. Other
    // values count bytes from the start of the string table.
    std::vector<int> offsets(static_cast<std::size_t>(stringCount), -1);
    for (const auto& [place, value] : strings) {
      if (value) {
        offsets[static_cast<std::size_t>(place)] = static_cast<int>(table.size());
        table += *value;
        table += '\0';
      } else {
        offsets[static_cast<std::size_t>(place)] = -2;
      }
    }
    // The section reaches only as far as the highest true flag: places 1 and 4 give five flag
    // bytes, and no flags give none. The list need not be sorted.
    int booleanCount = 0;
    for (const int place : booleans) {
      booleanCount = std::max(booleanCount, place + 1);
    }
    // The magic number tells a reader whether the numbers take two bytes or four; the string
    // offsets are two bytes in both formats.
    word(wideNumbers ? 01036 : 0432);
    // The stored length counts the NUL that ends the names.
    word(static_cast<int>(names.size()) + 1);
    word(booleanCount);
    word(numberCount);
    word(stringCount);
    word(static_cast<int>(table.size()));
    out += names;
    out += '\0';
    std::string flags(static_cast<std::size_t>(booleanCount), '\0');
    for (const int place : booleans) {
      flags[static_cast<std::size_t>(place)] = '\1';
    }
    out += flags;
    // Numbers must start at an even offset. With ansiLike's five flags, "fixture|even" gives 12 +
    // 13 + 5 = 30 bytes and no pad, while "fixture|odd" gives 29 and one pad byte.
    if (out.size() % 2 != 0) {
      out += '\0';
    }
    // The values themselves are not checked by these tests, but their width moves the offsets and
    // the string table, so a reader that mistakes the format finds the wrong strings.
    for (int i = 0; i < numberCount; ++i) {
      word(80);
      if (wideNumbers) {
        // The high half of a 32-bit 80, after its low half.
        word(0);
      }
    }
    for (const int offset : offsets) {
      word(offset);
    }
    return out + table;
  }
};

// Goes by the stored length and does not look for a NUL.
std::string text(const ControlString& control) {
  return {control.bytes.data(), control.length};
}

// A directory tree of entries, and the variables the reader looks at,
// restored afterwards.
class TerminfoTest : public ::testing::Test {
 protected:
  // The values are copied before anything is changed, since a pointer from getenv may not outlive
  // a later setenv or unsetenv. HOME then points below the test's root, which keeps the user's own
  // entries out of the search.
  void SetUp() override {
    root_ = testing::freshDirectory("progonka-terminfo");
    for (const char* name : {"TERM", "TERMINFO", "TERMINFO_DIRS", "HOME"}) {
      const char* value = std::getenv(name);
      saved_[name] = value == nullptr ? std::nullopt : std::optional<std::string>(value);
      unsetenv(name);
    }
    setenv("HOME", (root_ / "home").c_str(), 1);
  }
  void TearDown() override {
    // A variable that was unset before is unset again, not left as an empty string, which is a
    // different state.
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    fs::remove_all(root_);
  }

  // Puts `bytes` as the entry `name` in the tree `directory` (under the
  // test's root) and gives the tree's path.
  fs::path put(const std::string& directory, const std::string& name, const std::string& bytes) {
    // Entries lie under the first letter of their name, so "fixture" in "tree" becomes
    // tree/f/fixture. Writing the same name twice replaces the entry.
    fs::path tree = root_ / directory;
    fs::create_directories(tree / name.substr(0, 1));
    testing::writeWhole(tree / name.substr(0, 1) / name, bytes);
    return tree;
  }

  // The controls found for TERM=`name`, and whether an entry was used.
  static std::pair<bool, TerminalControls> load(const std::string& name, std::uint16_t width = 80) {
    setenv("TERM", name.c_str(), 1);
    TerminalControls terminal;
    const bool loaded = loadTerminalControls(terminal);
    // The move to the last column depends on the width, so it is made in a second step after
    // loading. It runs after a failed load too, which lets tests check that case.
    setLastColumn(terminal, width);
    return {loaded, terminal};
  }

  fs::path root_;
  // Holds nullopt for a variable that was not set.
  std::map<std::string, std::optional<std::string>> saved_;
};

// Has hpa as well as cuf, so tests built on it see the absolute move chosen, and am with xenl, so
// wrapsItself comes out false.
Entry ansiLike() {
  Entry entry;
  entry.booleans = {kAm, kXenl};
  entry.strings = {{kBel, "\a"},
                   {kCr, "\r"},
                   {kClear, "\x1b[H\x1b[2J"},
                   {kEl, "\x1b[K"},
                   {kHpa, "\x1b[%i%p1%dG"},
                   {kCub1, "\b"},
                   {kCuu1, "\x1b[A"},
                   {kCuf, "\x1b[%p1%dC"}};
  return entry;
}

TEST_F(TerminfoTest, ReadsBothFormatsAndEveryLayout) {
  struct Case {
    const char* what;
    bool wideNumbers;
    std::string names;  // its length decides whether a pad byte comes before the numbers
  };
  for (const Case& c : {Case{"16-bit numbers", false, "fixture|even"},
                        Case{"16-bit numbers, a pad byte", false, "fixture|odd"},
                        Case{"32-bit numbers", true, "fixture|even"},
                        Case{"32-bit numbers, a pad byte", true, "fixture|odd"}}) {
    SCOPED_TRACE(c.what);
    Entry entry = ansiLike();
    entry.wideNumbers = c.wideNumbers;
    entry.names = c.names;
    setenv("TERMINFO", put(c.what, "fixture", entry.bytes()).c_str(), 1);
    const auto [loaded, terminal] = load("fixture");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(text(terminal.clear), "\x1b[H\x1b[2J");
    EXPECT_EQ(text(terminal.ringBell), "\a");
    EXPECT_EQ(text(terminal.left), "\b");
    EXPECT_EQ(text(terminal.carriageReturn), "\r");
    EXPECT_EQ(text(terminal.up), "\x1b[A");
    EXPECT_EQ(text(terminal.clearToEnd), "\x1b[K");
    // Columns count from 0 in the parameter: width 80 passes 79, and the "%i" in hpa raises it to
    // 80.
    EXPECT_EQ(text(terminal.toLastColumn), "\x1b[80G");
    EXPECT_FALSE(terminal.wrapsItself);  // am with xenl
  }
}

TEST_F(TerminfoTest, WhatTheEntryLacksOrCancels) {
  Entry entry;
  entry.booleans = {kAm};
  // The clear string is split in two because "c" is a hex digit and would otherwise be read as
  // part of the \x1b escape.
  entry.strings = {{kClear,
                    "\x1b"
                    "c"},
                   {kCub1, std::nullopt},
                   {kCuu1, std::nullopt},
                   {kCuf, "\x1b[%p1%dC"}};
  setenv("TERMINFO", put("tree", "fixture", entry.bytes()).c_str(), 1);
  const auto [loaded, terminal] = load("fixture", 132);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(text(terminal.clear),
            "\x1b"
            "c");
  EXPECT_EQ(text(terminal.left), "\b");            // cancelled: the byte itself
  EXPECT_EQ(text(terminal.carriageReturn), "\r");  // absent: the byte itself
  // Only cub1 and cr have a byte to fall back on; bel, cuu1 and el stay empty when absent or
  // cancelled.
  EXPECT_EQ(text(terminal.ringBell), "");
  EXPECT_EQ(text(terminal.up), "");
  EXPECT_EQ(text(terminal.clearToEnd), "");
  // cuf moves relative to the cursor, so the carriage return must come first: from column 0, 131
  // steps reach the last of 132 columns.
  EXPECT_EQ(text(terminal.toLastColumn), "\r\x1b[131C");  // no hpa: cr, then right
  EXPECT_TRUE(terminal.wrapsItself);                      // am alone

  // With neither hpa nor cuf the control is empty, not a lone carriage return, which would leave
  // the cursor in the first column.
  entry.strings.erase(kCuf);
  entry.strings[kCr] = std::nullopt;
  setenv("TERMINFO", put("no moves", "fixture", entry.bytes()).c_str(), 1);
  EXPECT_EQ(text(load("fixture").second.toLastColumn), "");
}

TEST_F(TerminfoTest, PaddingIsLeftOut) {
  struct Case {
    std::string stored;
    std::string sent;
  };
  // Only a well-formed delay is dropped: digits with an optional fraction, then the "*" and "/"
  // marks. Anything else stays as text, such as "$<x>", "$<>" or an unclosed "$<5". In "$$<3>" the
  // first "$" is ordinary and survives.
  for (const Case& c :
       {Case{"\x1b[H\x1b[J$<50>", "\x1b[H\x1b[J"}, Case{"$<2.5*/>\a", "\a"},
        Case{"\x1b[K$<.5>", "\x1b[K"}, Case{"a$<5>b$<10/>c", "abc"}, Case{"$<x>", "$<x>"},
        Case{"$<>", "$<>"}, Case{"$<5", "$<5"}, Case{"$$<3>", "$"}}) {
    SCOPED_TRACE(c.stored);
    Entry entry;
    entry.strings = {{kClear, c.stored}};
    // Each round overwrites the same file, so the expectation also relies on the entry being read
    // afresh at every load.
    setenv("TERMINFO", put("tree", "fixture", entry.bytes()).c_str(), 1);
    EXPECT_EQ(text(load("fixture").second.clear), c.sent);
  }
}

TEST_F(TerminfoTest, NoEntryGivesThePlainTerminal) {
  const std::string good = ansiLike().bytes();
  Entry paper = ansiLike();
  paper.booleans.push_back(kHc);
  Entry generic = ansiLike();
  generic.booleans.push_back(kGn);
  Entry cut;
  cut.strings = {{kClear, "\x1b[2J"}, {kCuu1, "\x1b[A"}};
  std::string unterminated = cut.bytes();
  // Strings are laid out in order of place, so cuu1 (19) follows clear (5), and the last byte
  // overwritten here is the NUL of cuu1.
  unterminated.back() = 'x';  // the table's last string, cuu1, runs off its end
  std::string shortTable = good;
  // The header still promises the full table size, so one missing byte is enough for the entry to
  // be refused.
  shortTable.pop_back();
  std::string badMagic = good;
  badMagic[0] = '\x1b';
  struct Case {
    const char* what;
    std::string bytes;
    bool loads;
  };
  for (const Case& c :
       {Case{"a paper terminal", paper.bytes(), false},
        Case{"a generic terminal", generic.bytes(), false},
        Case{"the string table cut short", shortTable, false},
        Case{"another magic number", badMagic, false},
        Case{"only the header's start", good.substr(0, 7), false}, Case{"empty", "", false},
        Case{"a string without its end", unterminated, true}}) {
    SCOPED_TRACE(c.what);
    setenv("TERMINFO", put(c.what, "fixture", c.bytes).c_str(), 1);
    const auto [loaded, terminal] = load("fixture");
    EXPECT_EQ(loaded, c.loads);
    if (!loaded) {
      EXPECT_EQ(text(terminal.clear), "");
      EXPECT_EQ(text(terminal.left), "\b");
      EXPECT_EQ(text(terminal.toLastColumn), "");
      // The refused entries are built from ansiLike, whose am and xenl would give false; true
      // shows that nothing of them was kept.
      EXPECT_TRUE(terminal.wrapsItself);
    } else {
      EXPECT_EQ(text(terminal.clear), "\x1b[2J");
      EXPECT_EQ(text(terminal.up), "");  // the string cut: none
    }
  }
}

TEST_F(TerminfoTest, OnlyPlainNamesAndRegularFiles) {
  const fs::path tree = put("tree", "fixture", ansiLike().bytes());
  setenv("TERMINFO", tree.c_str(), 1);
  // A name with a slash would reach a file outside the tree's letters.
  fs::create_directories(tree / "x" / "y");
  testing::writeWhole(tree / "x" / "y" / "z", ansiLike().bytes());
  // "." and ".." name directories, not entries, and the empty name has no first letter to look
  // under.
  for (const char* name : {"", "x/y/z", ".", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(load(name).first);
  }
  // An unset TERM differs from the empty one tried above. load() would set it, so the reader is
  // called directly.
  unsetenv("TERM");
  TerminalControls terminal;
  EXPECT_FALSE(loadTerminalControls(terminal));
  // A FIFO in the entry's place: not waited on.
  fs::create_directories(tree / "p");
  // A FIFO has no writer here, so a plain blocking open would hang the test instead of failing it.
  ASSERT_EQ(mkfifo((tree / "p" / "pipe").c_str(), 0600), 0);
  EXPECT_FALSE(load("pipe").first);
}

TEST_F(TerminfoTest, SearchOrder) {
  // The clear string carries the tree's name, so the loaded control tells which tree the entry
  // came from.
  const auto marked = [](const std::string& mark) {
    Entry entry;
    entry.strings = {{kClear, mark}};
    return entry.bytes();
  };
  const fs::path own = put("own", "fixture", marked("own"));
  put("home/.terminfo", "fixture", marked("home"));
  const fs::path first = put("first", "fixture", marked("first"));
  const fs::path second = put("second", "other", marked("second"));
  const fs::path empty = root_ / "empty";
  fs::create_directories(empty);
  // The first directory has no entries and the last lacks "fixture", so finding "first" and
  // "second" shows that the list is walked past a miss.
  const std::string dirs = empty.string() + ":" + first.string() + ":" + second.string();
  setenv("TERMINFO_DIRS", dirs.c_str(), 1);

  setenv("TERMINFO", own.c_str(), 1);
  EXPECT_EQ(text(load("fixture").second.clear), "own");
  setenv("TERMINFO", empty.c_str(), 1);  // not there: the search goes on
  EXPECT_EQ(text(load("fixture").second.clear), "home");
  unsetenv("TERMINFO");
  EXPECT_EQ(text(load("fixture").second.clear), "home");
  // The home tree comes before TERMINFO_DIRS, so it has to go before the list can be seen to work.
  fs::remove_all(root_ / "home");
  EXPECT_EQ(text(load("fixture").second.clear), "first");
  EXPECT_EQ(text(load("other").second.clear), "second");
  unsetenv("HOME");
  EXPECT_EQ(text(load("fixture").second.clear), "first");
  // The unlikely name keeps the result from depending on entries installed on the machine.
  EXPECT_FALSE(load("not-in-any-tree-at-all").first);
}

TEST(ExpandParameters, ByTerminfoRules) {
  constexpr std::size_t kFailed = static_cast<std::size_t>(-1);
  struct Case {
    std::string_view format;
    // Passed as the first parameter; the others start at 0, so "%p2%d" prints 0. "%i" raises the
    // first two, which is why "%i%p1%d;%p2%d" with 0 prints "1;1".
    int parameter;
    std::optional<std::string> expanded;  // nullopt: refused
  };
  // Operators work on a stack. For 79, "%p1%{10}%/%{48}%+%c" gives 79 / 10 = 7, then 7 + 48 = 55,
  // the character "7"; the remainder 9 gives "9" the same way. Popping an empty stack and dividing
  // by zero yield 0, and sums wrap at 32 bits. A colon keeps "-" and "+" from being read as
  // operators, and "%c" of 0 sends \x80, not a NUL.
  const std::vector<Case> cases = {
      {"\x1b[%i%p1%dG", 79, "\x1b[80G"},
      {"\x1b[%p1%dC", 0, "\x1b[0C"},
      {"%p1%d", -42, "-42"},
      {"%p1%3d|", 7, "  7|"},
      {"%p1%03d", 7, "007"},
      {"%p1%:-4d|", 7, "7   |"},
      {"%p1%:+d %p1% d", 7, "+7  7"},
      {"%p1%.3d", 7, "007"},
      {"%p1%.0d|", 0, "|"},
      {"%p1%x %p1%X %p1%#x %p1%o %p1%#o", 255, "ff FF 0xff 377 0377"},
      {"%p1%#x %p1%#o", 0, "0 0"},
      {"%p1%{32}%+%c", 33, "A"},
      {"%p1%'@'%+%c", 1, "A"},
      {"%p1%{10}%/%{48}%+%c%p1%{10}%m%{48}%+%c", 79, "79"},
      {"%p1%{3}%-%d %p1%{3}%*%d", 10, "7 30"},
      {"%p1%{6}%&%d %p1%{6}%|%d %p1%{6}%^%d", 5, "4 7 3"},
      {"%p1%!%d %p1%~%d", 0, "1 -1"},
      {"%?%p1%{80}%>%tbig%esmall%;", 100, "big"},
      {"%?%p1%{80}%>%tbig%esmall%;", 10, "small"},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", 2, "two"},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", 5, "other"},
      {"%?%p1%t%?%p1%{5}%<%tlow%ehigh%;%eoff%;!", 9, "high!"},
      {"%?%p1%t%?%p1%{5}%<%tlow%ehigh%;%eoff%;!", 0, "off!"},
      {"%p1%{2}%>%p1%{9}%<%A%d %p1%{0}%O%d", 5, "1 1"},
      {"%p1%Pa%ga%ga%+%d %gb%d", 4, "8 0"},
      {"%p1%PZ%gZ%d", 3, "3"},
      {"%{7}%{0}%/%d %{7}%{0}%m%d", 0, "0 0"},
      {"%{-2147483648}%{-1}%/%d", 0, "-2147483648"},
      {"%{2147483647}%{1}%+%d", 0, "-2147483648"},
      {"%p2%d %p9%d", 5, "0 0"},
      {"%%%d", 0, "%0"},
      {"%i%p1%d;%p2%d", 0, "1;1"},
      {"%p1%s", 1, std::nullopt},
      {"%p1%l%d", 1, std::nullopt},
      {"%p1%c", 0, "\x80"},
      {"%{12", 0, std::nullopt},
      {"%p1%5", 0, std::nullopt},
      {"%p1%z", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format));
    std::array<char, 64> out{};
    const std::size_t length = expandParameters(c.format, c.parameter, out);
    if (c.expanded) {
      // Has to stop the test here: the failure value as a length would make the next line read far
      // past the buffer.
      ASSERT_NE(length, kFailed);
      EXPECT_EQ(std::string(out.data(), length), *c.expanded);
    } else {
      EXPECT_EQ(length, kFailed);
    }
  }
  // What does not fit is refused, not cut.
  std::array<char, 4> small{};
  // The full result, ESC [1000G, takes seven bytes and the buffer holds four.
  EXPECT_EQ(expandParameters("\x1b[%p1%dG", 1000, small), kFailed);
  EXPECT_EQ(expandParameters("%p1%1000d", 1, std::span<char>{small}), kFailed);
}

#if defined(PROGONKA_TEST_TINFO)

// The padding left out as the test sees it: each "$<" to the next ">".
std::string withoutPadding(std::string_view bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    // An opening without a later ">" is kept as text. This is looser than the reader, which keeps
    // "$<x>" where this drops it.
    const std::size_t end = bytes.find('>', at);
    if (bytes.substr(at, 2) == "$<" && end != std::string_view::npos) {
      at = end + 1;
    } else {
      out += bytes[at++];
    }
  }
  return out;
}

std::string libraryString(const char* name) {
  const char* value = tigetstr(name);
  // tigetstr gives null for an absent or cancelled string and -1 for a name that is no string
  // capability; both become empty here.
  return value == nullptr || value == reinterpret_cast<const char*>(-1) ? std::string{}
                                                                        : std::string(value);
}

// Every entry of the system's trees (the first of each name), read by the
// program and by the terminal library: the same entries used, the same
// controls, and the same column controls at several widths.
TEST_F(TerminfoTest, AgreesWithTheTerminalLibraryOnEveryEntry) {
  std::map<std::string, fs::path> entries;
  for (const char* tree : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(tree, error), end; !error && it != end;
         it.increment(error)) {
      // Depth 0 holds the letter directories, so the entries themselves are at depth 1.
      if (it->is_regular_file() && it.depth() == 1) {
        // emplace keeps the tree already stored for a name, so the order of the trees above
        // decides which one wins.
        entries.emplace(it->path().filename().string(), tree);
      }
    }
  }
  ASSERT_FALSE(entries.empty()) << "no terminfo entries on this machine";
  std::size_t compared = 0;
  for (const auto& [name, tree] : entries) {
    SCOPED_TRACE(name);
    setenv("TERMINFO", tree.c_str(), 1);
    setenv("TERM", name.c_str(), 1);
    int status = 0;
    // With a status pointer setupterm returns on an error instead of ending the program. Both
    // results are needed, because a hardcopy terminal fails with status 1.
    const bool libraryLoads = setupterm(nullptr, -1, &status) == 0 && status == 1;
    TerminalControls terminal;
    const bool loads = loadTerminalControls(terminal);
    EXPECT_EQ(loads, libraryLoads);
    // Must run on both ways out of a round, and only after the last library call that uses the
    // loaded entry.
    const auto release = [] {
      if (cur_term != nullptr) {
        del_curterm(cur_term);
      }
    };
    if (!loads || !libraryLoads) {
      release();
      continue;
    }
    ++compared;
    const auto expect = [](const ControlString& control, const char* capability,
                           std::string_view fallback) {
      std::string expected = withoutPadding(libraryString(capability));
      // A capability made of padding alone counts as lacking too.
      if (expected.empty()) {
        expected = fallback;
      }
      // Strings longer than a control can hold are not compared.
      if (expected.size() <= kControlCapacity) {
        EXPECT_EQ(text(control), expected) << capability;
      }
    };
    expect(terminal.clear, "clear", "");
    expect(terminal.ringBell, "bel", "");
    expect(terminal.left, "cub1", "\b");
    expect(terminal.carriageReturn, "cr", "\r");
    expect(terminal.up, "cuu1", "");
    expect(terminal.clearToEnd, "el", "");
    // tigetflag can return -1 as well as 0, so both tests compare with zero instead of using the
    // value as a truth value.
    EXPECT_EQ(terminal.wrapsItself, tigetflag("am") > 0 && tigetflag("xenl") <= 0);
    // Width 1 passes 0 as the parameter, and the others cover one, two and three digits.
    for (const int cells : {1, 2, 10, 80, 132, 250}) {
      const auto width = static_cast<std::uint16_t>(cells);
      setLastColumn(terminal, width);
      std::string expected;
      const std::string hpa = libraryString("hpa");
      const std::string cuf = libraryString("cuf");
      if (!hpa.empty()) {
        // Parameters are expanded before the padding is taken out, and the result is copied before
        // the next call to tiparm can reuse its buffer.
        expected = withoutPadding(tiparm(hpa.c_str(), width - 1));
      } else if (!cuf.empty()) {
        expected = text(terminal.carriageReturn) + withoutPadding(tiparm(cuf.c_str(), width - 1));
      }
      if (expected.size() <= kControlCapacity) {
        EXPECT_EQ(text(terminal.toLastColumn), expected) << "width " << width;
      }
    }
    release();
  }
  // Without this, a run in which every entry was skipped would pass.
  EXPECT_GT(compared, 0U);
}

#endif

}  // namespace
}  // namespace progonka
