// The program's own reader of compiled terminfo entries: entries made here
// byte by byte (both formats, odd layouts, broken files, the search order)
// and, where the build has the system's terminal library, entries made by
// tic and every entry on the machine read by both and compared.
#include "console/posix/terminfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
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
  std::map<int, int> offsets;                         // by place, as stored, for broken ones
  int stringCount = 120;
  std::string extended;  // what follows the string table, from an even byte

  std::string bytes() const {
    std::string out;
    const auto word = [&out](int value) {
      out += static_cast<char>(value & 0xFF);
      out += static_cast<char>((value >> 8) & 0xFF);
    };
    std::string table;
    std::vector<int> stored(static_cast<std::size_t>(stringCount), -1);
    for (const auto& [place, value] : strings) {
      if (value) {
        stored[static_cast<std::size_t>(place)] = static_cast<int>(table.size());
        table += *value;
        table += '\0';
      } else {
        stored[static_cast<std::size_t>(place)] = -2;
      }
    }
    for (const auto& [place, offset] : offsets) {
      stored[static_cast<std::size_t>(place)] = offset;
    }
    int booleanCount = 0;
    for (const int place : booleans) {
      booleanCount = std::max(booleanCount, place + 1);
    }
    word(wideNumbers ? 01036 : 0432);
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
    if (out.size() % 2 != 0) {
      out += '\0';
    }
    for (int i = 0; i < numberCount; ++i) {
      word(80);
      if (wideNumbers) {
        word(0);
      }
    }
    for (const int offset : stored) {
      word(offset);
    }
    out += table;
    if (!extended.empty() && out.size() % 2 != 0) {
      out += '\0';
    }
    return out + extended;
  }
};

// An extended part as tic writes it (one boolean, one string: their
// values, then their names), with `booleans` and `items` as its counts of
// booleans and of the table's strings.
std::string extendedPart(int booleans = 1, int items = 3) {
  std::string out;
  for (const int count : {booleans, 0, 1, items, 9}) {
    out += static_cast<char>(count & 0xFF);
    out += static_cast<char>((count >> 8) & 0xFF);
  }
  out += std::string("\1\0", 2);          // the boolean, a pad byte
  out += std::string("\0\0\0\0\3\0", 6);  // offsets: the string's, the two names'
  out += std::string("ab\0XT\0Ms\0", 9);  // the table
  return out;
}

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
    std::string extended;
  };
  for (const Case& c :
       {Case{"16-bit numbers", false, "fixture|even", ""},
        Case{"16-bit numbers, a pad byte", false, "fixture|odd", ""},
        Case{"32-bit numbers", true, "fixture|even", ""},
        Case{"32-bit numbers, a pad byte", true, "fixture|odd", ""},
        Case{"an extended part", false, "fixture|odd", extendedPart()},
        Case{"an extended part after 32-bit numbers", true, "fixture|even", extendedPart()},
        Case{"too few bytes after the strings for an extended part", false, "fixture|odd",
             std::string(9, '\0')}}) {
    SCOPED_TRACE(c.what);
    Entry entry = ansiLike();
    entry.wideNumbers = c.wideNumbers;
    entry.names = c.names;
    entry.extended = c.extended;
    setenv("TERMINFO", put(c.what, "fixture", entry.bytes()).c_str(), 1);
    const auto [loaded, terminal] = load("fixture");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(text(terminal.clear), "\x1b[H\x1b[2J");
    EXPECT_EQ(text(terminal.ringBell), "\a");
    EXPECT_EQ(text(terminal.left), "\b");
    EXPECT_EQ(text(terminal.carriageReturn), "\r");
    EXPECT_EQ(text(terminal.up), "\x1b[A");
    EXPECT_EQ(text(terminal.clearToEnd), "\x1b[K");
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

// The column move: the entry's hpa, or else cr and its cuf, worked out for
// the last column; none where the parameter step refuses the form (and no
// cuf in place of an hpa it refuses) or the move does not fit its room.
TEST_F(TerminfoTest, ColumnMoves) {
  struct Case {
    std::optional<std::string> hpa;
    std::optional<std::string> cuf;
    std::uint16_t width;
    std::string sent;
  };
  const std::string tooLong = "\x1b[%p1%dG" + std::string(kControlCapacity, '!');
  for (const Case& c : {
           Case{"\x1b[%i%p1%dG", "\x1b[%p1%dC", 80, "\x1b[80G"},
           Case{"\x1b[%i%p1%dG", std::nullopt, 1, "\x1b[1G"},
           Case{"\x1b[%i%p1%dG", std::nullopt, 0, ""},
           Case{"\x1b[%p1%dG$<40>", std::nullopt, 80, "\x1b[79G"},  // padding after the working
           Case{std::nullopt, "\x1b[%p1%dC", 132, "\r\x1b[131C"},
           Case{"\x1b[%dG", "\x1b[%p1%dC", 80, ""},  // termcap's style
           Case{"\x1b[%i%i%p1%dG", "\x1b[%p1%dC", 80, ""},
           Case{"\x1b\t%p1%c", std::nullopt, 256, "\x1b\t\xff"},
           Case{"\x1b\t%p1%c", std::nullopt, 257, ""},  // past a byte
           Case{"\x10%p1%{10}%/%{16}%*%p1%{10}%m%+%c", "\x1b[%p1%dC", 80, ""},
           Case{tooLong, std::nullopt, 80, ""},
           Case{std::nullopt, std::string(kControlCapacity - 1, '!') + "%p1%d", 10, ""},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.hpa.value_or("no hpa")) + " " +
                 ::testing::PrintToString(c.cuf.value_or("no cuf")) + " at " +
                 std::to_string(c.width));
    Entry entry = ansiLike();
    entry.strings.erase(kHpa);
    entry.strings.erase(kCuf);
    if (c.hpa) {
      entry.strings[kHpa] = c.hpa;
    }
    if (c.cuf) {
      entry.strings[kCuf] = c.cuf;
    }
    setenv("TERMINFO", put("tree", "fixture", entry.bytes()).c_str(), 1);
    EXPECT_EQ(text(load("fixture", c.width).second.toLastColumn), c.sent);
  }
}

// Files that are no entry, which the terminal library refuses too: the
// search goes on. Entries it refuses, or takes but may read otherwise than
// as they stand: the search ends, with the plain terminal.
TEST_F(TerminfoTest, NoEntryGivesThePlainTerminal) {
  const Entry good = ansiLike();
  const auto changed = [&good](auto change) {
    Entry entry = good;
    change(entry);
    return entry.bytes();
  };
  std::string unterminated = good.bytes();
  unterminated.back() = 'x';  // the table's last string runs off its end
  std::string shortTable = good.bytes();
  shortTable.pop_back();
  std::string badMagic = good.bytes();
  badMagic[0] = '\x1b';
  std::string extendedCut = changed([](Entry& e) { e.extended = extendedPart(); });
  extendedCut.pop_back();
  Entry later;
  later.booleans = {kAm};
  later.strings = {{kClear, "later"}};
  setenv("TERMINFO_DIRS", put("later", "fixture", later.bytes()).c_str(), 1);
  struct Case {
    const char* what;
    std::string bytes;
    bool searchGoesOn;
  };
  for (const Case& c : {
           Case{"the string table cut short", shortTable, true},
           Case{"another magic number", badMagic, true},
           Case{"only the header's start", good.bytes().substr(0, 7), true},
           Case{"empty", "", true},
           Case{"the extended part cut short", extendedCut, true},
           Case{"the extended part's counts past the file's end",
                changed([](Entry& e) { e.extended = extendedPart(2); }), true},
           Case{"2048 strings in the 16-bit format",
                changed([](Entry& e) { e.stringCount = 2048; }), true},
           Case{"a paper terminal", changed([](Entry& e) { e.booleans.push_back(kHc); }), false},
           Case{"a generic terminal", changed([](Entry& e) { e.booleans.push_back(kGn); }), false},
           Case{"a string without its end", unterminated, false},
           Case{"an offset past the string table", changed([](Entry& e) { e.offsets[kEl] = 500; }),
                false},
           Case{"an offset of -3", changed([](Entry& e) { e.offsets[kCuu1] = -3; }), false},
           Case{"the extended part's count of booleans -1",
                changed([](Entry& e) { e.extended = extendedPart(-1); }), false},
           Case{"more items in the extended part than offsets",
                changed([](Entry& e) { e.extended = extendedPart(1, 4); }), false},
           Case{"a names section of 513 bytes",
                changed([](Entry& e) { e.names = std::string(512, 'n'); }), false},
           Case{"a file larger than any entry", good.bytes() + std::string(32768, '\0'), false},
       }) {
    SCOPED_TRACE(c.what);
    setenv("TERMINFO", put(c.what, "fixture", c.bytes).c_str(), 1);
    const auto [loaded, terminal] = load("fixture");
    EXPECT_EQ(loaded, c.searchGoesOn);
    EXPECT_EQ(text(terminal.clear), c.searchGoesOn ? "later" : "");
    EXPECT_EQ(text(terminal.left), "\b");
    EXPECT_EQ(text(terminal.toLastColumn), "");
    EXPECT_TRUE(terminal.wrapsItself);
  }
  unsetenv("TERMINFO_DIRS");
  // The largest of each still an entry.
  for (const auto& [what, bytes] : std::map<std::string, std::string>{
           {"a names section of 512 bytes",
            changed([](Entry& e) { e.names = std::string(511, 'n'); })},
           {"2047 strings in the 16-bit format", changed([](Entry& e) { e.stringCount = 2047; })},
           {"2048 strings in the 32-bit format", changed([](Entry& e) {
              e.wideNumbers = true;
              e.stringCount = 2048;
            })},
           {"a file of 32 KiB", good.bytes() + std::string(32768 - good.bytes().size(), '\0')},
       }) {
    SCOPED_TRACE(what);
    setenv("TERMINFO", put(what, "fixture", bytes).c_str(), 1);
    EXPECT_EQ(text(load("fixture").second.clear), "\x1b[H\x1b[2J");
  }
}

TEST_F(TerminfoTest, OnlyPlainNamesAndRegularFiles) {
  const fs::path tree = put("tree", "fixture", ansiLike().bytes());
  setenv("TERMINFO", tree.c_str(), 1);
  // A name with a slash would reach a file outside the tree's letters.
  fs::create_directories(tree / "x" / "y");
  testing::writeWhole(tree / "x" / "y" / "z", ansiLike().bytes());
  // The terminal library takes no name with a colon.
  for (const char* name : {"a:b", ":a", "a:"}) {
    put("tree", name, ansiLike().bytes());
  }
  for (const char* name : {"", "x/y/z", ".", "..", "a:b", ":a", "a:"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(load(name).first);
  }
  unsetenv("TERM");
  TerminalControls terminal;
  EXPECT_FALSE(loadTerminalControls(terminal));
  // A FIFO in the entry's place: not waited on.
  fs::create_directories(tree / "p");
  ASSERT_EQ(mkfifo((tree / "p" / "pipe").c_str(), 0600), 0);
  EXPECT_FALSE(load("pipe").first);
}

TEST_F(TerminfoTest, SearchOrder) {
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
  const std::string dirs = empty.string() + ":" + first.string() + ":" + second.string();
  setenv("TERMINFO_DIRS", dirs.c_str(), 1);

  setenv("TERMINFO", own.c_str(), 1);
  EXPECT_EQ(text(load("fixture").second.clear), "own");
  setenv("TERMINFO", empty.c_str(), 1);  // not there: the search goes on
  EXPECT_EQ(text(load("fixture").second.clear), "home");
  unsetenv("TERMINFO");
  EXPECT_EQ(text(load("fixture").second.clear), "home");
  fs::remove_all(root_ / "home");
  EXPECT_EQ(text(load("fixture").second.clear), "first");
  EXPECT_EQ(text(load("other").second.clear), "second");
  unsetenv("HOME");
  EXPECT_EQ(text(load("fixture").second.clear), "first");
  EXPECT_FALSE(load("not-in-any-tree-at-all").first);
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

// The terminal library's reading of TERM's entry: whether it takes it, and
// the controls it gives, padding left out, with the program's fall-backs.
struct LibraryTerminal {
  bool loads = false;
  std::map<std::string, std::string> controls;  // by capability
  std::string hpa;                              // as stored
  std::string cuf;
  bool wrapsItself = true;

  static LibraryTerminal read() {
    LibraryTerminal library;
    int status = 0;
    library.loads = setupterm(nullptr, -1, &status) == 0 && status == 1;
    if (!library.loads) {
      if (cur_term != nullptr) {
        del_curterm(cur_term);  // a paper or generic terminal's
      }
      return library;
    }
    for (const auto& [capability, fallback] : std::map<std::string, std::string>{
             {"clear", ""}, {"bel", ""}, {"cub1", "\b"}, {"cr", "\r"}, {"cuu1", ""}, {"el", ""}}) {
      const std::string control = withoutPadding(libraryString(capability.c_str()));
      library.controls[capability] = control.empty() ? fallback : control;
    }
    library.hpa = libraryString("hpa");
    library.cuf = libraryString("cuf");
    library.wrapsItself = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    del_curterm(cur_term);
    return library;
  }

  // Its hpa, or else cr and its cuf, for the last of `width` columns.
  [[nodiscard]] std::string toLastColumn(std::uint16_t width) const {
    if (!hpa.empty()) {
      return withoutPadding(tiparm(hpa.c_str(), width - 1));
    }
    return cuf.empty() ? std::string{}
                       : controls.at("cr") + withoutPadding(tiparm(cuf.c_str(), width - 1));
  }
};

// Whether `format` keeps to the forms the parameter step works out
// (terminfo_parameter.h), told apart here by their spelling alone.
bool keepsToTheStepsForms(const std::string& format) {
  static const std::regex kForm(R"(%(p1|i|\{[0-9]+\}|'[^]'|\+|c|[1-9]?(\.[0-9])?[dX]))");
  return std::regex_replace(format, kForm, "").find('%') == std::string::npos &&
         (format.find('%') == std::string::npos || format.find("%p1") != std::string::npos);
}

// Whether a %c of `format` (in the step's forms) sends a value past a byte
// for `column`: the library sends its low byte, another column.
bool sendsPastAByte(const std::string& format, int column) {
  const std::string numbered = std::regex_replace(format, std::regex("%c"), "\x01%d\x02");
  const std::string out = tiparm(numbered.c_str(), column);
  for (std::size_t at = out.find('\x01'); at != std::string::npos; at = out.find('\x01', at + 1)) {
    if (std::stoi(out.substr(at + 1)) > 255) {
      return true;
    }
  }
  return false;
}

// The program's controls for TERM against the library's, both ways: each
// control the program sends is the library's; where the library sends one
// and the program none, the control is longer than its room, or a column
// move in a form outside the parameter step's or with a %c past a byte.
// Gives the column moves so left out, by their stored form and why.
std::map<std::string, int> expectTheLibrarysControls(const std::string& where) {
  SCOPED_TRACE(where);
  const LibraryTerminal library = LibraryTerminal::read();
  TerminalControls terminal;
  const bool loads = loadTerminalControls(terminal);
  EXPECT_EQ(loads, library.loads);
  std::map<std::string, int> leftOut;
  if (!loads || !library.loads) {
    return leftOut;
  }
  const auto expect = [](const ControlString& control, const std::string& expected, bool unsure,
                         const std::string& what) {
    if (text(control) != expected) {
      EXPECT_TRUE(text(control).empty() && (expected.size() > kControlCapacity || unsure))
          << what << ": " << ::testing::PrintToString(text(control)) << " for the library's "
          << ::testing::PrintToString(expected);
    }
  };
  const std::map<std::string, const ControlString*> controls = {
      {"clear", &terminal.clear},       {"bel", &terminal.ringBell}, {"cub1", &terminal.left},
      {"cr", &terminal.carriageReturn}, {"cuu1", &terminal.up},      {"el", &terminal.clearToEnd}};
  for (const auto& [capability, control] : controls) {
    expect(*control, library.controls.at(capability), false, capability);
  }
  EXPECT_EQ(terminal.wrapsItself, library.wrapsItself);
  const std::string& move = library.hpa.empty() ? library.cuf : library.hpa;
  const bool outside = !move.empty() && !keepsToTheStepsForms(move);
  for (const int cells : {1, 2, 10, 80, 132, 250}) {
    const auto width = static_cast<std::uint16_t>(cells);
    setLastColumn(terminal, width);
    const bool pastAByte = !move.empty() && !outside && sendsPastAByte(move, width - 1);
    expect(terminal.toLastColumn, library.toLastColumn(width), outside || pastAByte,
           "the move to column " + std::to_string(width));
    if (pastAByte) {
      ++leftOut[::testing::PrintToString(move) + ", a %c past a byte at " + std::to_string(width) +
                " columns"];
    }
  }
  if (outside) {
    ++leftOut[::testing::PrintToString(move) + ", outside the forms"];
  }
  return leftOut;
}

// Every entry of the system's trees (the first of each name), read by the
// program and by the terminal library: the same entries used, and the
// same controls, the column moves at several widths.
TEST_F(TerminfoTest, AgreesWithTheTerminalLibraryOnEveryEntry) {
  std::map<std::string, fs::path> entries;
  for (const char* tree : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(tree, error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_regular_file() && it.depth() == 1) {
        entries.emplace(it->path().filename().string(), tree);
      }
    }
  }
  ASSERT_FALSE(entries.empty()) << "no terminfo entries on this machine";
  std::map<std::string, int> leftOut;
  for (const auto& [name, tree] : entries) {
    setenv("TERMINFO", tree.c_str(), 1);
    setenv("TERM", name.c_str(), 1);
    for (const auto& [move, count] : expectTheLibrarysControls(name)) {
      leftOut[move] += count;
    }
  }
  std::cout << entries.size() << " entries compared; column moves left out:\n";
  for (const auto& [why, count] : leftOut) {
    std::cout << "  " << count << " entries: " << why << "\n";
  }
}

// Entries a user makes with tic, read by both: column moves in forms tic
// takes and the library reads otherwise than the parameter step would (a
// termcap-style string, %i twice, a %c past a byte, constants past an int or
// with a sign, a deep stack), which the program leaves out, and an extended
// part.
TEST_F(TerminfoTest, AgreesWithTheTerminalLibraryOnEntriesMadeWithTic) {
  const fs::path sources = root_ / "sources";
  const fs::path log = sources / "log";
  fs::create_directories(sources);
  if (std::system(("tic -V >" + log.string() + " 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "no tic on this machine";
  }
  struct Case {
    const char* name;
    const char* capabilities;
    std::string sent;  // at 80 columns
  };
  for (const Case& c : {
           Case{"plain", R"(hpa=\E[%i%p1%dG,)", "\x1b[80G"},
           Case{"extended", R"(cuf=\E[%p1%dC, XT, Ms=\E]52;%p1%s;%p2%s\007,)", "\r\x1b[79C"},
           Case{"termcap", R"(hpa=\E[%dG,)", ""},
           Case{"twice", R"(hpa=\E[%i%i%p1%dG,)", ""},
           Case{"byte", R"(hpa=\E%p1%{200}%+%c,)", ""},
           Case{"wraps", R"(hpa=\E[%p1%{4294967296}%+%dG,)", ""},
           Case{"signed", R"(hpa=\E[%p1%{-1}%+%dG,)", ""},
           Case{"stack", R"(hpa=\E[%p1%p1%p1%p1%p1%p1%p1%p1%p1%+%+%+%+%+%+%+%+%dG,)", ""},
       }) {
    SCOPED_TRACE(c.name);
    const fs::path source = sources / (std::string(c.name) + ".ti");
    testing::writeWhole(source, std::string(c.name) + "|made with tic,\n\tam, cr=\\r, cub1=^H, " +
                                    c.capabilities + "\n");
    const fs::path tree = root_ / "tic";
    ASSERT_EQ(
        std::system(
            ("tic -x -o " + tree.string() + " " + source.string() + " 2>" + log.string()).c_str()),
        0)
        << testing::readWhole(log);
    setenv("TERMINFO", tree.c_str(), 1);
    // tic from ncurses 6.6 on writes a numeric constant as a character
    // constant of its low byte (%{-1} as %'\377'): the sign is gone, and the
    // entry must give the library's control.
    const bool signWrittenAway =
        std::string_view(c.name) == "signed" &&
        testing::readWhole(tree / "s" / c.name).find("%'") != std::string::npos;
    const auto [loaded, terminal] = load(c.name);
    EXPECT_TRUE(loaded);
    const LibraryTerminal library = LibraryTerminal::read();
    ASSERT_TRUE(library.loads);
    if (signWrittenAway) {
      EXPECT_EQ(text(terminal.toLastColumn), library.toLastColumn(80));
      continue;
    }
    EXPECT_EQ(text(terminal.toLastColumn), c.sent);
    if (c.sent.empty()) {
      EXPECT_NE(library.toLastColumn(80), "");  // the library sends one, read otherwise
    } else {
      EXPECT_EQ(library.toLastColumn(80), c.sent);
    }
  }
}

#endif

}  // namespace
}  // namespace progonka
