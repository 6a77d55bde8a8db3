// Drives the console as the program does, for the terminal tests: shows
// glyph texts, computes for a while (keys typed meanwhile stay queued),
// waits for a line, then reports the codes of a few key waits.
//
//   console_demo [keys [early]]
//     keys: how many readKey waits (default 4); with "early" it first says
//     "starting" and waits half a second before starting the console, so
//     that keys can be typed before the terminal's modes change.
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/stop.h"
#include "console/console.h"

namespace {

void writeNumber(long value) {
  std::array<char, 24> digits{};
  std::size_t count = 0;
  do {
    digits[digits.size() - 1 - count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  progonka::writeConsoleText(progonka::consoleOutput,
                             std::string_view(digits.data() + digits.size() - count, count));
}

void line(std::string_view text) {
  progonka::writeConsoleText(progonka::consoleOutput, text);
  progonka::writeConsoleLineEnd(progonka::consoleOutput);
}

constexpr std::array<char, 128> kRule = [] {
  std::array<char, 128> rule{};
  rule.fill('=');
  return rule;
}();

}  // namespace

int main(int argc, char** argv) {
  const long keys = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 4;
  if (argc > 2 && std::string_view(argv[2]) == "early") {
    constexpr std::string_view kStarting = "starting\n";
    if (write(STDOUT_FILENO, kStarting.data(), kStarting.size()) < 0) {
      return 1;
    }
    const timespec pause{0, 500'000'000};
    nanosleep(&pause, nullptr);
  }
  progonka::startRuntime();
  progonka::startConsole();
  progonka::writeConsoleText(progonka::consoleOutput, "pid ");
  writeNumber(static_cast<long>(getpid()));
  progonka::writeConsoleLineEnd(progonka::consoleOutput);
  // "A", the 0x1C picture, "B", then "Привет" and a box corner in code page 866.
  line(
      "A\x1c"
      "B \x8f\xe0\xa8\xa2\xa5\xe2 \xc9");
  // A full buffer is shown at once; the rest waits for the line end.
  progonka::writeConsoleText(progonka::consoleOutput, std::string_view(kRule.data(), kRule.size()));
  progonka::writeConsoleText(progonka::consoleOutput, "computing");
  const timespec work{1, 0};
  nanosleep(&work, nullptr);
  progonka::writeConsoleLineEnd(progonka::consoleOutput);
  line("waiting for a line");
  progonka::readLine(progonka::consoleInput);
  line("line done");
  for (long i = 0; i < keys; ++i) {
    const std::uint8_t code = progonka::readKey();
    progonka::writeConsoleText(progonka::consoleOutput, "key ");
    writeNumber(code);
    progonka::writeConsoleLineEnd(progonka::consoleOutput);
  }
  progonka::clearScreen();
  line("bye");
  progonka::haltProgram(0);
}
