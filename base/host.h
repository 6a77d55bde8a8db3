// The stop's host: the calls the portable stop (base/stop.cpp: the cleanups,
// the report, the exit) makes to the system beneath it. A host answers
// these, each with the same meaning everywhere, and calls nothing above
// base but the cleanups registered with the stop: base/posix/ and
// base/win32/, and in a web page the page's script itself
// (web/host_library.js), which is why they have C linkage.
#pragma once

#include <cstddef>
#include <cstdint>

namespace progonka {

// The run-time error of a stack overflow.
inline constexpr std::uint16_t kStackOverflowError = 202;

extern "C" {

// The wiring that runs the cleanups (runCleanups with StopCause::signal)
// when the process is ended from outside or by a fault, with a stack
// overflow reported as run-time error kStackOverflowError at its place; a
// write beyond the file-size limit fails instead of ending the process.
void hostStartRuntime();

// The offset of a code address from the start of the program's image.
std::uintptr_t hostImageOffset(const void* place);

// Writes all of the `length` bytes to the process's standard output; what
// cannot be written is dropped. Async-signal-safe.
void hostWriteStandardOutput(const char* bytes, std::size_t length);

// Ends the process at once with exit code `code`.
[[noreturn]] void hostExit(int code);

}  // extern "C"

}  // namespace progonka
