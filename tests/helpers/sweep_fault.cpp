// Runs the sweep as a run does (platform started, data filled), but first
// alters the built-in data so that one operation of the sweep faults:
//   zero-pivot-first  mainDiag[1] = 0: rhs[1] / 0 in sweepRow1
//   zero-pivot-later  mainDiag[2] = -(lowerDiag[1] × T[2,1]), so that the
//                     pivot of equation 2 is exactly 0 in sweepRows2To19
//   overflow          mainDiag[1] = the least normal value: rhs[1] / it overflows
//   invalid           rhs[1] = 0 and mainDiag[1] = 0: 0 / 0
// The fault stops the program with its run-time error; if the sweep ends
// normally the helper ends with exit code 3.
#include <unistd.h>

#include <string_view>

#include "base/stop.h"
#include "console/console.h"
#include "extended/extended.h"
#include "extended/fpenv.h"
#include "solver/equation_data.h"
#include "solver/sweep.h"

using namespace progonka;

int main(int argc, char** argv) {
  if (argc != 2) {
    static constexpr std::string_view kUsage =
        "usage: sweep_fault zero-pivot-first|zero-pivot-later|overflow|invalid\n";
    (void)!write(2, kUsage.data(), kUsage.size());
    return 2;
  }
  const std::string_view fault = argv[1];
  startRuntime();
  startFloatingPoint();
  startConsole();
  initializeSystem();
  EquationData& d = equationData;
  if (fault == "zero-pivot-first") {
    d.mainDiag[1] = Extended{};
  } else if (fault == "overflow") {
    d.mainDiag[1] = extFromParts(0x8000000000000000u, 0x0001);
  } else if (fault == "invalid") {
    d.rhs[1] = Extended{};
    d.mainDiag[1] = Extended{};
  } else if (fault == "zero-pivot-later") {
    // T[2,1] as sweepRow1 computes it, so that the pivot of equation 2,
    // lowerDiag[1] × T[2,1] + mainDiag[2], is exactly 0.
    const Extended t21 = (-d.upperDiag[1]) / d.mainDiag[1];
    d.mainDiag[2] = -(d.lowerDiag[1] * t21);
  } else {
    return 2;
  }
  sweepAllPhases();
  haltProgram(3);
}
