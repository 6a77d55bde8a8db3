// The column moves' parameter step: the forms it works out, by a table (and
// where the build has the system's terminal library, the same table worked
// out by it), and every other form refused rather than read otherwise than
// the library reads it.
#include "console/posix/terminfo_parameter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#if defined(PROGONKA_TEST_TINFO)
#include <term.h>
#endif

namespace progonka {
namespace {

struct Case {
  std::string_view format;
  std::uint16_t column;
  std::optional<std::string> expanded;  // nullopt: refused
};

std::optional<std::string> expand(std::string_view format, std::uint16_t column,
                                  std::size_t room = 64) {
  std::array<char, 64> out{};
  const std::size_t length = expandParameter(format, column, std::span<char>{out}.first(room));
  if (length == kNoExpansion) {
    return std::nullopt;
  }
  EXPECT_LE(length, room);
  return std::string(out.data(), length);
}

TEST(ExpandParameter, TheFormsOfColumnMoves) {
  const Case cases[] = {
      {"\x1b[%p1%dC", 0, "\x1b[0C"},
      {"\x1b[%p1%dC", 65534, "\x1b[65534C"},
      {"\x1b[%i%p1%dG", 79, "\x1b[80G"},
      {"\x1b[%p1%{1}%+%dG", 79, "\x1b[80G"},
      {"\x1b]%p1%' '%+%c", 33, "\x1b]A"},
      {"\x1b\t%i%p1%c", 9, "\x1b\t\n"},
      {"\x10%p1%c\x7f", 255, "\x10\xff\x7f"},
      {"\x10%p1%c\x7f", 0, "\x10\x80\x7f"},  // no zero byte within a control
      {"\x1b&a%p1%2dC", 5, "\x1b&a 5C"},
      {"\x1b&a%p1%2dC", 131, "\x1b&a131C"},
      {"\x1e"
       "FP%p1%2.2XFF",
       10,
       "\x1e"
       "FP0AFF"},
      {"\x1e"
       "FP%p1%2.2XFF",
       4095,
       "\x1e"
       "FPFFFFF"},
      {"%p1%X|%p1%.3d|%p1%4.2d|%p1%.0d|", 0, "0|000|  00||"},
      {"%p1%d%i%p1%d", 5, "56"},  // %i counts for what is pushed after it
      {"%{5}%p1%+%{0100}%+%d", 1, "106"},
      {"%p1%p1%p1%+%+%d", 2, "6"},
      {"no parameter at all$<5>", 7, "no parameter at all$<5>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.format)) + " for " +
                 std::to_string(c.column));
    EXPECT_EQ(expand(c.format, c.column), c.expanded);
#if defined(PROGONKA_TEST_TINFO)
    // The terminal library's working of the same.
    const char* library = tiparm(std::string(c.format).c_str(), int{c.column});
    EXPECT_EQ(library == nullptr ? std::nullopt : std::optional<std::string>(library), c.expanded);
#endif
  }
}

// Each of these tic compiles; the terminal library reads it otherwise than
// by the forms above (or by a rule those forms leave out), so it is refused.
TEST(ExpandParameter, EveryOtherFormIsRefused) {
  const Case cases[] = {
      {"\x1b[%dG", 5, std::nullopt},              // termcap's style: the parameter taken unpushed
      {"\x1b[%{200}%i%dG", 5, std::nullopt},      // (there the library prints "1")
      {"%{5}%d", 5, std::nullopt},                //
      {"%p1%d%d", 5, std::nullopt},               // popped from an empty stack
      {"%+%p1%d", 5, std::nullopt},               //
      {"\x1b[%i%i%p1%dG", 5, std::nullopt},       // the library adds one once only
      {"%p1%c", 256, std::nullopt},               // a byte's worth: the library cuts it
      {"%p1%{224}%+%c", 32, std::nullopt},        //
      {"%p1%{-5}%+%d", 10, std::nullopt},         // no sign in %{}
      {"%p1%{}%+%d", 10, std::nullopt},           //
      {"%p1%{2147483648}%+%d", 0, std::nullopt},  // past the library's int
      {"%p1%{2147483647}%+%d", 1, std::nullopt},  //
      {"%p1%{12%d", 1, std::nullopt},             //
      {"%p1%'A%+%c", 1, std::nullopt},            //
      {"%p2%d", 1, std::nullopt},                 // one parameter only
      {"%p1%02d", 1, std::nullopt},               // flags
      {"%p1%-2d", 1, std::nullopt},               //
      {"%p1%:-2d", 1, std::nullopt},              //
      {"%p1%10d", 1, std::nullopt},               // two-digit widths
      {"%p1%.d", 1, std::nullopt},                //
      {"%p1%x", 1, std::nullopt},                 // the other conversions
      {"%p1%o", 1, std::nullopt},                 //
      {"%p1%s", 1, std::nullopt},                 //
      {"%p1%l%d", 1, std::nullopt},               //
      {"%%%p1%d", 1, std::nullopt},               // %% and every other operation
      {"%p1%{10}%/%{16}%*%p1%{10}%m%+%c", 12, std::nullopt},
      {"%?%p1%{80}%>%tbig%esmall%;", 100, std::nullopt},
      {"%p1%Pa%ga%d", 1, std::nullopt},
      {"%p1%{1}%-%d", 1, std::nullopt},
      {"%p1%!%d", 1, std::nullopt},
      {"\x1b[%p1%dG%", 1, std::nullopt},                   // a % at the end
      {"%p1%p1%p1%p1%p1%p1%p1%p1%p1%d", 1, std::nullopt},  // a deeper stack than moves need
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.format)) + " for " +
                 std::to_string(c.column));
    EXPECT_EQ(expand(c.format, c.column), c.expanded);
  }
}

TEST(ExpandParameter, WhatDoesNotFitIsRefusedNotCut) {
  EXPECT_EQ(expand("\x1b[%p1%dG", 1000, 7), "\x1b[1000G");
  EXPECT_EQ(expand("\x1b[%p1%dG", 1000, 6), std::nullopt);
  EXPECT_EQ(expand("%p1%9d", 1, 8), std::nullopt);
  EXPECT_EQ(expand("", 1, 0), "");
}

}  // namespace
}  // namespace progonka
