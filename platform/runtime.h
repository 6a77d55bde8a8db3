// Start and stop of the program: floating-point settings, exit cleanups, the
// normal end and the run-time error stop with its report.
#pragma once

#include <cstdint>

namespace progonka {

// Sets the floating-point settings of a run (invalid operation, division by
// zero and overflow unmasked; flags cleared) and installs the handlers that
// restore the terminal and remove unfinished result files when the process
// is ended by a signal (SIGTERM, SIGHUP, a fault).
void startRuntime();

// Shows pending console output, removes any result file whose close has not
// completed, restores the terminal and ends the process with `code`.
[[noreturn]] void haltProgram(std::uint8_t code);

// As haltProgram, but first writes to standard output
//   "Runtime error NNN at SSSS:OOOO." CR LF
// where SSSS:OOOO are the upper and lower 16 bits of `place` taken as an
// offset from the start of the program's image, and ends with exit code n.
[[noreturn]] void runTimeError(std::uint16_t code, const void* place);

// Offset of a code address from the start of the program's image.
std::uintptr_t imageOffset(const void* place);

}  // namespace progonka
