// Times the whole computation of a run (the data filled and the table
// cleared, then the five sweep phases) as built for this host, for the
// comparison of the page's module with the native program
// (bench/wasm_ratio.mjs): writes the best time of a run in nanoseconds over
// the given number of rounds to standard error. It starts and ends as the
// program does, so that the console's progress messages go as they go in a
// run: in the page's module each to the page as it comes (under node,
// standard output), in the native build without a terminal held to the
// next wait or the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/stop.h"
#include "console/console.h"
#include "extended/fpenv.h"
#include "solver/equation_data.h"
#include "solver/sweep.h"

int main(int argc, char** argv) {
  const long rounds = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (rounds <= 0) {
    std::fputs("usage: computation_timing <rounds>\n", stderr);
    return 2;
  }
  progonka::startRuntime();
  progonka::startFloatingPoint();
  progonka::startConsole();
  auto best = std::chrono::nanoseconds::max();
  for (long i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    progonka::initializeSystem();
    progonka::sweepAllPhases();
    const auto took = std::chrono::steady_clock::now() - start;
    if (took < best) {
      best = std::chrono::duration_cast<std::chrono::nanoseconds>(took);
    }
  }
  std::fprintf(stderr, "%lld\n", static_cast<long long>(best.count()));
  // The end of a run: what the console holds shown, its modes left.
  progonka::haltProgram(0);
}
