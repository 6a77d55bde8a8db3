/*
 * Runs the program from start-up to exit code 0 in a fixed order, since the sweep needs the filled
 * tables and the report needs the swept ones.
 */
#include "solver/program.h"

#include "base/stop.h"
#include "console/console.h"
#include "extended/fpenv.h"
#include "solver/equation_data.h"
#include "solver/messages.h"
#include "solver/output.h"
#include "solver/report.h"
#include "solver/sweep.h"

namespace progonka {

void solveSystem() {
  sweepAllPhases();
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
