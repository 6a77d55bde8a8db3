// Solves the built-in system as a run does (platform started, data filled,
// the five sweep phases) and writes the 30 solution values x(1)..x(30) as
// their bits, one line each: "<index> <sign and exponent, 4 hex digits>
// <significand, 16 hex digits>", to the file named by the argument.
// Comparing these lines between machines shows that every bit agrees.
#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "base/stop.h"
#include "console/console.h"
#include "extended/fpenv.h"
#include "solver/equation_data.h"
#include "solver/sweep.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    static constexpr char kUsage[] = "usage: solution_bits <output file>\n";
    std::fputs(kUsage, stderr);
    return 2;
  }
  progonka::startRuntime();
  progonka::startFloatingPoint();
  progonka::startConsole();
  progonka::initializeSystem();
  progonka::sweepAllPhases();

  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    progonka::haltProgram(3);
  }
  for (int u = 1; u <= 30; ++u) {
    const progonka::Extended x = progonka::expressionTable.cell(0, u);
    std::array<char, 48> line{};
    const int length = std::snprintf(line.data(), line.size(), "%d %04X %016" PRIX64 "\n", u,
                                     static_cast<unsigned>(x.signExponent), x.significand);
    if (std::fwrite(line.data(), 1, static_cast<std::size_t>(length), out) !=
        static_cast<std::size_t>(length)) {
      progonka::haltProgram(101);
    }
  }
  if (std::fclose(out) != 0) {
    progonka::haltProgram(101);
  }
  progonka::haltProgram(0);
}
