// Writing all of a byte string to a Win32 file handle (a pipe, a file, a
// console's output in its own code page), for the console's fallback and the
// run-time error report, which never fail: what cannot be written is dropped.
#pragma once

#include <windows.h>

#include <cstddef>

namespace progonka {

// Writes until everything is written or a write fails; a write that takes
// nothing ends it too.
void writeAllToHandle(HANDLE handle, const char* bytes, std::size_t length);

}  // namespace progonka
