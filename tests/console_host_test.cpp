// The console's host on every host, without a screen of its own (standard
// input and output are pipes, as for a program run from a script): what it
// finds, the bytes it writes as they are, the bytes of its input one wait at
// a time, the time out and the end of the input.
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

namespace progonka {
namespace {

using progonka::testing::ChildResult;
using progonka::testing::inChild;

// In the child: no terminal or console window, and `input` as standard
// input (its write end kept open when `more` is true: more may come), then
// the host started.
void startWithoutScreen(std::string_view input, bool more) {
#if defined(_WIN32)
  FreeConsole();
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (CreatePipe(&readEnd, &writeEnd, nullptr, 4096) == 0) {
    hostExit(120);
  }
  DWORD written = 0;
  WriteFile(writeEnd, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  if (!more) {
    CloseHandle(writeEnd);
  }
  SetStdHandle(STD_INPUT_HANDLE, readEnd);
#else
  setsid();  // no controlling terminal
  setenv("LC_ALL", "C", 1);
  std::array<int, 2> ends{};
  if (pipe(ends.data()) != 0 ||
      write(ends[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    hostExit(120);
  }
  if (!more) {
    close(ends[1]);
  }
  dup2(ends[0], STDIN_FILENO);
  close(ends[0]);
#endif
  HostTerminal terminal;
  hostStartConsole(terminal);
  // A screen that a user watches, or controls beyond the plain ones: none is
  // there.
  if (terminal.watched || terminal.cellBuffer || terminal.controls.clear.length != 0 ||
      terminal.controls.up.length != 0) {
    hostExit(121);
  }
  hostEnterModes();
}

// The bytes go out as they are, at once: standard output has them after
// what was written to it before and before what comes after.
TEST(HostWrite, BytesGoOutAsTheyAreAtOnce) {
  constexpr std::string_view kBytes = "a\a\b\r\n\xd0\x9f\x1b[2J";
  const ChildResult child = inChild([&] {
    startWithoutScreen("", false);
    hostWriteStandardOutput("|", 1);
    hostWrite(kBytes);
    hostWriteStandardOutput("|", 1);
    hostLeaveModes();
    hostExit(0);
  });
  EXPECT_EQ(child.output, "|" + std::string(kBytes) + "|");
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0)
      << "status " << child.status;
}

struct InputCase {
  const char* name;
  std::string_view input;
  bool more;         // the input stays open: the last wait times out
  const char* seen;  // every byte, then "end" or "time out"
};

class HostWaitInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(HostWaitInput, GivesTheBytesUntilTheEnd) {
  const InputCase& c = GetParam();
  const ChildResult child = inChild([&] {
    startWithoutScreen(c.input, c.more);
    std::string seen = hostBreakPressed() ? "break " : "";
    for (int wait = 0; wait < 20; ++wait) {
      HostInput input;
      const HostWait result = hostWaitInput(InputFor::key, kEscapeWaitMilliseconds, input);
      for (std::uint8_t i = 0; i < input.byteCount; ++i) {
        seen += std::to_string(input.bytes[i]) + " ";
      }
      if (input.keyCount != 0) {
        seen += "keys ";
      }
      if (result == HostWait::ended) {
        seen += "end";
        break;
      }
      if (result == HostWait::timedOut) {
        seen += "time out";
        break;
      }
      if (result == HostWait::breakPressed) {
        seen += "break";
        break;
      }
    }
    hostLeaveModes();
    hostWriteStandardOutput(seen.data(), seen.size());
    hostExit(0);
  });
  EXPECT_EQ(child.output, c.seen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostWaitInput,
    ::testing::Values(InputCase{"Nothing", "", false, "end"},
                      InputCase{"CharactersAndEnter", "ab\r", false, "97 98 13 end"},
                      InputCase{"AnEscapeSequenceAsItsBytes", "\x1b[A", false, "27 91 65 end"},
                      InputCase{"Utf8AsItsBytes", "\xd0\xb6", false, "208 182 end"},
                      InputCase{"NothingMoreWithinTheTime", "x\x1b", true, "120 27 time out"},
                      InputCase{"TheTerminalsBackspace", "\x7f", false, "127 end"}),
    testing::caseName<InputCase>);

}  // namespace
}  // namespace progonka
