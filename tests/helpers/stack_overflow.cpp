// Starts the run-time stop and the console as the program does, then
// recurses without end, so that the stack overflows: the fault handler must
// report run-time error 202 and restore the terminal.
//
//   stack_overflow
#include <array>
#include <cstdint>

#include "base/stop.h"
#include "console/console.h"

namespace {

// Each call keeps a frame of its own in use; the depth the caller asks for
// is far beyond any stack.
constexpr std::size_t kFrameBytes = 256;

[[gnu::noinline]] std::uint64_t recurse(std::uint64_t depth) {
  std::array<volatile std::uint8_t, kFrameBytes> frame{};
  frame[depth % kFrameBytes] = static_cast<std::uint8_t>(depth);
  if (depth == 0) {
    return frame[0];
  }
  return recurse(depth - 1) + frame[(depth + 1) % kFrameBytes];
}

}  // namespace

int main(int argc, char** /*argv*/) {
  progonka::startRuntime();
  progonka::startConsole();
  progonka::writeConsoleText(progonka::consoleOutput, "deep");
  progonka::writeConsoleLineEnd(progonka::consoleOutput);
  const std::uint64_t result = recurse(std::uint64_t{1} << (40 + argc));
  progonka::haltProgram(static_cast<std::uint8_t>(result));
}
