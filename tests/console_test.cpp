// The console's portable part, once, on a recording host of the test's own:
// what it shows and when it presents it (a line at a time where a user
// watches, a screen at a time elsewhere), the line wait's echo, the key
// waits, the end of the input, and the Ctrl-Break stop.
#include "console/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/stop.h"
#include "case_name.h"
#include "child_process.h"
#include "console/console_host.h"
#include "console/keys.h"

namespace progonka {

namespace {

// What the recording host does and has seen. Each wait takes the next
// piece of `input`: its characters as keys, "~" Ctrl-Break, "$" the end.
struct RecordingHost {
  bool live = false;
  std::string log;
  std::string_view input;
  bool breakNow = false;
};

RecordingHost recording;

void note(std::string_view what) {
  recording.log += what;
  recording.log += ' ';
}

}  // namespace

bool startConsoleHost() {
  note("start");
  return recording.live;
}
void enterConsoleModes() {
  note("in");
}
void leaveConsoleModes() {
  note("out");
}
void showText(std::span<const std::uint8_t> text) {
  note("show(" + std::string(reinterpret_cast<const char*>(text.data()), text.size()) + ")");
}
void eraseText(std::uint8_t count) {
  note("erase(" + std::to_string(count) + ")");
}
void blankScreen() {
  note("blank");
}
void presentScreen() {
  note("present");
}
InputWait waitForKeys(KeyQueue& keys) {
  note("wait");
  const std::size_t end = recording.input.find(' ');
  const std::string_view piece = recording.input.substr(0, end);
  recording.input = end == std::string_view::npos ? "" : recording.input.substr(end + 1);
  if (piece.empty() || piece == "$") {
    recording.input = "$";
    return InputWait::ended;
  }
  if (piece == "~") {
    recording.breakNow = true;
    return InputWait::breakPressed;
  }
  for (const char c : piece) {
    queueKey(keys, Key{KeyKind::character, static_cast<std::uint8_t>(c)});
  }
  return InputWait::keys;
}
bool breakPressed() {
  return recording.breakNow;
}
void discardInput() {
  note("discard");
  recording.breakNow = false;
}

namespace {

using progonka::testing::ChildResult;
using progonka::testing::inChild;

// Runs last of the cleanups (registered before the console's): the log.
void writeLog(StopCause /*cause*/) {
  (void)!write(STDOUT_FILENO, recording.log.data(), recording.log.size());
}

void line(std::string_view text) {
  writeConsoleText(consoleOutput, text);
  writeConsoleLineEnd(consoleOutput);
}

struct Case {
  const char* name;
  bool live;
  const char* input;
  void (*run)();
  int status;
  const char* log;
};

class Console : public ::testing::TestWithParam<Case> {};

TEST_P(Console, ShowsPresentsAndWaits) {
  const Case& c = GetParam();
  const ChildResult child = inChild([&] {
    recording.live = c.live;
    recording.input = c.input;
    registerCleanup(writeLog);
    startConsole();
    c.run();
    haltProgram(0);
  });
  EXPECT_EQ(child.output, c.log);
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == c.status)
      << "status " << child.status;
}

void twoLinesAndAKey() {
  line("a");
  line("b");
  if (readKey() != 'x') {
    _exit(40);
  }
}

void fullBufferThenALineEnd() {
  writeConsoleText(consoleOutput, std::string(130, '='));
  line("c");
}

void lineWait() {
  readLine(consoleInput);
  line("done");
}

void pendingAtTheStop() {
  writeConsoleText(consoleOutput, "left");
}

void clearedScreen() {
  line("title");
  clearScreen();
  line("next");
}

void breakWhileComputing() {
  line("one");
  recording.breakNow = true;  // pressed meanwhile: acted on at the next output
  line("two");
}

void keysAfterTheEnd() {
  for (int i = 0; i < 3; ++i) {
    if (readKey() != 26) {
      _exit(41);
    }
  }
}

void extendedKeyMeetsTwoWaits() {
  queueKey(consoleInput.keys, Key{KeyKind::extended, 0x3B});
  if (readKey() != 0 || readKey() != 0x3B) {
    _exit(42);
  }
}

const std::string kFullBufferLog =
    "start in show(" + std::string(128, '=') + ") present show(==c\r\n) present present out ";

INSTANTIATE_TEST_SUITE_P(
    Cases, Console,
    ::testing::Values(
        // Without a user watching, the lines are presented at the wait, at once.
        Case{"LinesHeldUntilTheWait", false, "x", twoLinesAndAKey, 0,
             "start in show(a\r\n) show(b\r\n) present wait present out "},
        // Where a user watches, each line is there when its statement ends.
        Case{"EachLinePresentedWhereAUserWatches", true, "x", twoLinesAndAKey, 0,
             "start in show(a\r\n) present show(b\r\n) present present wait present out "},
        Case{"AFullBufferIsShownAtOnce", true, "", fullBufferThenALineEnd, 0,
             kFullBufferLog.c_str()},
        Case{"TheLineWaitsEcho", false,
             "ab\b\x1b"
             "c\r",
             lineWait, 0,
             "start in present wait show(a) show(b) erase(1) erase(1) show(c) show(\r\n) "
             "show(done\r\n) present out "},
        Case{"AnEndedInputEndsTheLineWait", false, "ab", lineWait, 0,
             "start in present wait show(a) show(b) present wait show(\r\n) show(done\r\n) "
             "present out "},
        Case{"TheStopShowsWhatIsPending", false, "", pendingAtTheStop, 0,
             "start in show(left) present out "},
        Case{"TheScreenCleared", true, "", clearedScreen, 0,
             "start in show(title\r\n) present present blank present show(next\r\n) present "
             "present out "},
        Case{"CtrlBreakAtAWait", false, "~", lineWait, 255,
             "start in present wait discard show(^C\r\n) present out "},
        Case{"CtrlBreakWhileComputing", false, "", breakWhileComputing, 255,
             "start in show(one\r\n) discard show(^C\r\n) present out "},
        Case{"EveryKeyWaitMetOnceTheInputHasEnded", false, "", keysAfterTheEnd, 0,
             "start in present wait present out "},
        Case{"AnExtendedKeyMeetsTwoWaits", false, "", extendedKeyMeetsTwoWaits, 0,
             "start in present out "}),
    testing::caseName<Case>);

}  // namespace
}  // namespace progonka
