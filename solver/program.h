// The program run: start the platform, fill and solve the system, report.
#pragma once

namespace progonka {

[[noreturn]] void runProgram();
void solveSystem();

}  // namespace progonka
