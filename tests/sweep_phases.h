// The five phases of the sweep in the order a run calls them, for the tests,
// helpers and benchmarks that solve the system without the check and report.
#pragma once

#include "solver/sweep.h"

namespace progonka::testing {

inline void sweepAllPhases() {
  sweepRow1();
  sweepRows2To19();
  sweepRow20();
  sweepRows21To29();
  sweepRow30();
}

}  // namespace progonka::testing
