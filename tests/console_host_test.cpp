// The console's host on every host, without a screen of its own (standard
// input and output are pipes, as for a program run from a script): the
// glyphs and controls it writes, what it holds until presented, the keys it
// decodes and the end of the input.
#include "console/console_host.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <stdlib.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/host.h"
#include "case_name.h"
#include "child_process.h"
#include "console/keys.h"

namespace progonka {
namespace {

using progonka::testing::ChildResult;
using progonka::testing::inChild;

// In the child: no terminal or console window, and `input` as standard
// input, then the host started.
void startWithoutScreen(std::string_view input) {
#if defined(_WIN32)
  FreeConsole();
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (CreatePipe(&readEnd, &writeEnd, nullptr, 4096) == 0) {
    exitProcess(120);
  }
  DWORD written = 0;
  WriteFile(writeEnd, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  CloseHandle(writeEnd);
  SetStdHandle(STD_INPUT_HANDLE, readEnd);
#else
  setsid();  // no controlling terminal
  setenv("LC_ALL", "C", 1);
  std::array<int, 2> ends{};
  if (pipe(ends.data()) != 0 ||
      write(ends[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    exitProcess(120);
  }
  close(ends[1]);
  dup2(ends[0], STDIN_FILENO);
  close(ends[0]);
#endif
  if (startConsoleHost()) {
    exitProcess(121);  // a screen that a user watches: none is there
  }
  enterConsoleModes();
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct ShowCase {
  const char* name;
  std::string_view text;    // code page 866
  std::string_view erased;  // then this many characters erased
  const char* shown;        // what standard output gets, in UTF-8
};

class ShowText : public ::testing::TestWithParam<ShowCase> {};

// What is shown is held until presented: standard output has the marker
// written straight to it first.
TEST_P(ShowText, GlyphsAndControlsPresented) {
  const ShowCase& c = GetParam();
  const ChildResult child = inChild([&] {
    startWithoutScreen("");
    showText(bytesOf(c.text));
    eraseText(static_cast<std::uint8_t>(c.erased.size()));
    blankScreen();
    writeStandardOutput("|");
    presentScreen();
    presentScreen();  // nothing is presented twice
    leaveConsoleModes();
    exitProcess(0);
  });
  EXPECT_EQ(child.output, std::string("|") + c.shown);
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0)
      << "status " << child.status;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShowText,
    ::testing::Values(
        // "Привет", the picture of 0x1C and a box corner.
        ShowCase{"Glyphs", "\x8f\xe0\xa8\xa2\xa5\xe2 \x1c\xc9", "",
                 "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe2\x88\x9f\xe2\x95\x94"},
        ShowCase{"Controls", "a\a\bb\r\n", "", "a\a\bb\r\n"},
        ShowCase{"Erasures", "abc", "xx", "abc\b \b\b \b"},
        ShowCase{"BackspaceStopsAtTheLeftEdge", "\r\bx", "", "\rx"},
        ShowCase{"ALongRowWrapsByItself",
                 std::string_view("0123456789012345678901234567890123456789"
                                  "0123456789012345678901234567890123456789"
                                  "ab"),
                 "",
                 "0123456789012345678901234567890123456789"
                 "0123456789012345678901234567890123456789ab"}),
    testing::caseName<ShowCase>);

// A key as the test writes it: a character's byte, or 0 and the scan code.
std::string keyText(Key key) {
  return key.kind == KeyKind::extended ? "0:" + std::to_string(key.code) + " "
                                       : std::to_string(key.code) + " ";
}

struct KeyCase {
  const char* name;
  std::string_view input;
  const char* keys;  // every key, then "end"
};

class WaitForKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(WaitForKeys, DecodesTheInputUntilItEnds) {
  const KeyCase& c = GetParam();
  const ChildResult child = inChild([&] {
    startWithoutScreen(c.input);
    std::string seen = breakPressed() ? "break " : "";
    KeyQueue keys;
    for (int wait = 0; wait < 20; ++wait) {
      const InputWait result = waitForKeys(keys);
      while (keyQueued(keys)) {
        seen += keyText(takeKey(keys));
      }
      if (result == InputWait::ended) {
        seen += "end";
        // Every later wait ends at once as well.
        if (waitForKeys(keys) != InputWait::ended) {
          seen += " again";
        }
        break;
      }
    }
    leaveConsoleModes();
    writeStandardOutput(seen);
    exitProcess(0);
  });
  EXPECT_EQ(child.output, c.keys);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitForKeys,
    ::testing::Values(KeyCase{"Nothing", "", "end"},
                      KeyCase{"CharactersAndEnter", "ab\r", "97 98 13 end"},
                      KeyCase{"UpArrowAndF5", "\x1b[A\x1b[15~", "0:72 0:63 end"},
                      KeyCase{"Utf8LetterAsCodePage866", "\xd0\xb6", "166 end"},
                      KeyCase{"LoneEscAtTheEnd", "x\x1b", "120 27 end"},
                      KeyCase{"TerminalBackspaceIsThePcs", "\x7f", "8 end"}),
    testing::caseName<KeyCase>);

}  // namespace
}  // namespace progonka
