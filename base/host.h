// The stop's host: what the portable stop (base/stop.cpp: the cleanups, the
// report, the exit) needs of the system beneath it. A host (POSIX, Windows,
// a web page) answers these and the two of base/stop.h that are its own,
// each with the same meaning everywhere:
//   startRuntime: the wiring that runs the cleanups when the process is ended
//     from outside or by a fault (runCleanups with StopCause::signal), and a
//     stack overflow as run-time error 202 at its place;
//   imageOffset: the place of a code address, counted from the image's start.
#pragma once

#include <string_view>

namespace progonka {

// Writes all of `bytes` to the process's standard output; what cannot be
// written is dropped.
void writeStandardOutput(std::string_view bytes);

// Ends the process at once with exit code `code`.
[[noreturn]] void exitProcess(int code);

}  // namespace progonka
