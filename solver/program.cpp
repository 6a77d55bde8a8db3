#include "solver/program.h"

#include <string_view>

#include "base/stop.h"
#include "console/console.h"
#include "extended/fpenv.h"
#include "solver/equation_data.h"
#include "solver/message.h"
#include "solver/report.h"
#include "solver/sweep.h"

namespace progonka {

namespace {

// "Метод прогонки (Korvalen)", code page 866.
constexpr std::string_view kTitle =
    "\x8C\xA5\xE2\xAE\xA4 \xAF\xE0\xAE\xA3\xAE\xAD\xAA\xA8 (Korvalen)";

}  // namespace

void solveSystem() {
  sweepRow1();
  sweepRows2To19();
  sweepRow20();
  sweepRows21To29();
  sweepRow30();
  checkAndReport();
}

void runProgram() {
  startRuntime();
  startFloatingPoint();
  startConsole();
  writeMessage(kTitle);
  initializeSystem();
  solveSystem();
  haltProgram(0);
}

}  // namespace progonka
