// The program run: start the platform, fill and solve the system, report.
#pragma once

namespace progonka {

[[noreturn]] void runProgram();
// The five phases of the sweep, then the check and the report.
void solveSystem();

}  // namespace progonka
