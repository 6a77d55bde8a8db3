// Solves the built-in system as a run does (platform started, data filled,
// the five sweep phases) and writes the 30 solution values x(1)..x(30) as
// their bits, one line each: "<index> <sign and exponent, 4 hex digits>
// <significand, 16 hex digits>", to the file named by the argument.
// Comparing these lines between machines shows that every bit agrees.
#include <fcntl.h>
#include <unistd.h>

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
    (void)!write(2, kUsage, sizeof kUsage - 1);
    return 2;
  }
  progonka::startRuntime();
  progonka::startFloatingPoint();
  progonka::startConsole();
  progonka::initializeSystem();
  progonka::sweepAllPhases();

  const int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    progonka::haltProgram(3);
  }
  for (int u = 1; u <= 30; ++u) {
    const progonka::Extended x = progonka::expressionTable.cell(0, u);
    std::array<char, 48> line{};
    const int length = std::snprintf(line.data(), line.size(), "%d %04X %016" PRIX64 "\n", u,
                                     static_cast<unsigned>(x.signExponent), x.significand);
    if (write(fd, line.data(), static_cast<std::size_t>(length)) != length) {
      progonka::haltProgram(101);
    }
  }
  close(fd);
  progonka::haltProgram(0);
}
