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
#include "console/key_queue.h"
#include "console/keys.h"

namespace progonka {

namespace {

// The screens the recording host can be: a file (no user watches), a
// terminal that cannot clear, one whose clear is "[clear]", one that waits
// at the last column and can go up, and the Windows console's cell buffer.
enum class Screen : std::uint8_t { file, plain, clears, xterm, cells };

// What the recording host does and has seen. Each wait takes the next
// piece of `input`: its bytes, or "~" Ctrl-Break, "." the time out, "$" the
// end, "=4" a window 4 columns wide.
struct RecordingHost {
  Screen screen = Screen::file;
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

void hostStartConsole(HostTerminal& terminal) {
  note("start");
  terminal.watched = recording.screen != Screen::file;
  terminal.cellBuffer = recording.screen == Screen::cells;
  if (recording.screen == Screen::clears) {
    setControl(terminal.controls.clear, "[clear]");
  }
  if (recording.screen == Screen::xterm) {
    setControl(terminal.controls.up, "[up]");
    setControl(terminal.controls.clearToEnd, "[el]");
    setControl(terminal.controls.toLastColumn, "[col80]");
    setControl(terminal.controls.nextRow, "[next]");
    terminal.controls.wrapsItself = false;
  }
}
void hostEnterModes() {
  note("in");
}
void hostLeaveModes() {
  note("out");
}
void hostWrite(std::span<const char> bytes) {
  note("write(" + std::string(bytes.data(), bytes.size()) + ")");
}
void hostClearScreen() {
  note("clear");
}
HostWait hostWaitInput(InputFor what, int timeoutMs, HostInput& input) {
  note(std::string(what == InputFor::line ? "wait(line" : "wait(key") +
       (timeoutMs == kNoTimeLimit ? ")" : "," + std::to_string(timeoutMs) + ")"));
  const std::size_t end = recording.input.find(' ');
  const std::string_view piece = recording.input.substr(0, end);
  recording.input = end == std::string_view::npos ? "" : recording.input.substr(end + 1);
  if (piece.empty() || piece == "$") {
    recording.input = "$";
    return HostWait::ended;
  }
  if (piece == "~") {
    recording.breakNow = true;
    return HostWait::breakPressed;
  }
  if (piece == ".") {
    return HostWait::timedOut;
  }
  if (piece == "=4") {
    input.width = 4;
    setControl(input.toLastColumn, "[col4]");
    return HostWait::input;
  }
  for (const char c : piece) {
    input.bytes[input.byteCount++] = static_cast<std::uint8_t>(c);
  }
  return HostWait::input;
}
bool hostBreakPressed() {
  return recording.breakNow;
}
void hostDiscardInput() {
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
  Screen screen;
  const char* input;
  void (*run)();
  int status;
  const char* log;
};

class Console : public ::testing::TestWithParam<Case> {};

TEST_P(Console, ShowsPresentsAndWaits) {
  const Case& c = GetParam();
  const ChildResult child = inChild([&] {
    recording.screen = c.screen;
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

// A sequence begun when the input ends is resolved: a lone Esc is Esc.
void escAtTheEnd() {
  if (readKey() != 27 || readKey() != 26) {
    _exit(43);
  }
}

const std::string kFullBufferLog =
    "start in write(" + std::string(128, '=') + ") write(==c\r\n) out ";

INSTANTIATE_TEST_SUITE_P(
    Cases, Console,
    ::testing::Values(
        // Without a user watching, the lines are presented at the wait, at once.
        Case{"LinesHeldUntilTheWait", Screen::file, "x", twoLinesAndAKey, 0,
             "start in write(a\r\nb\r\n) wait(key) out "},
        // Where a user watches, each line is there when its statement ends.
        Case{"EachLinePresentedWhereAUserWatches", Screen::plain, "x", twoLinesAndAKey, 0,
             "start in write(a\r\n) write(b\r\n) wait(key) out "},
        Case{"AFullBufferIsShownAtOnce", Screen::plain, "", fullBufferThenALineEnd, 0,
             kFullBufferLog.c_str()},
        // The keys decoded: Backspace erases, a lone Esc (after the time for
        // the rest of a sequence) erases the line.
        Case{"TheLineWaitsEcho", Screen::file, "ab\b\x1b . c\r", lineWait, 0,
             "start in wait(line) write(ab\b \b) wait(line,40) write(\b \b) wait(line) "
             "write(c\r\ndone\r\n) out "},
        // A window made narrower at a wait: the echo wraps at its new last
        // column, and an erasure at the left edge goes there on the row above.
        Case{"TheEchoOnANarrowedWindow", Screen::xterm, "=4 abcde\b\b\r", lineWait, 0,
             "start in wait(line) wait(line) write(a) write(b) write(c) write(d[next]) "
             "write(e) write(\b \b) write([up][col4][el]) write(\r\n) write(done[next]\r\n) out "},
        Case{"AnEndedInputEndsTheLineWait", Screen::file, "ab", lineWait, 0,
             "start in wait(line) write(ab) wait(line) write(\r\ndone\r\n) out "},
        Case{"TheStopShowsWhatIsPending", Screen::file, "", pendingAtTheStop, 0,
             "start in write(left) out "},
        Case{"TheScreenClearedByItsControl", Screen::clears, "", clearedScreen, 0,
             "start in write(title\r\n) write([clear]) write(next\r\n) out "},
        Case{"ATerminalThatCannotClearGetsALineEnd", Screen::plain, "", clearedScreen, 0,
             "start in write(title\r\n) write(\r\n) write(next\r\n) out "},
        Case{"TheCellBufferClearedByItsHost", Screen::cells, "", clearedScreen, 0,
             "start in write(title\r\n) clear write(next\r\n) out "},
        Case{"AFileIsNotCleared", Screen::file, "", clearedScreen, 0,
             "start in write(title\r\nnext\r\n) out "},
        Case{"CtrlBreakAtAWait", Screen::file, "~", lineWait, 255,
             "start in wait(line) discard write(^C\r\n) out "},
        Case{"CtrlBreakWhileComputing", Screen::file, "", breakWhileComputing, 255,
             "start in discard write(one\r\n^C\r\n) out "},
        Case{"EveryKeyWaitMetOnceTheInputHasEnded", Screen::file, "", keysAfterTheEnd, 0,
             "start in wait(key) out "},
        Case{"AnExtendedKeyMeetsTwoWaits", Screen::file, "", extendedKeyMeetsTwoWaits, 0,
             "start in out "},
        Case{"ASequenceBegunWhenTheInputEnds", Screen::file, "\x1b $", escAtTheEnd, 0,
             "start in wait(key) wait(key,40) out "}),
    testing::caseName<Case>);

}  // namespace
}  // namespace progonka
