// Writing all of a byte string to a file descriptor, for the console and the
// run-time error report, which never fail: what cannot be written is dropped.
#pragma once

#include <cstddef>

namespace progonka {

// Retries after a signal, waits while the descriptor is not ready, and gives
// up on any other error. Async-signal-safe.
void writeAll(int fd, const char* bytes, std::size_t length);

}  // namespace progonka
