// A system call made again when a signal interrupts it (EINTR).
#pragma once

#include <cerrno>

namespace progonka {

// Calls `call` until it does not fail with EINTR, and gives its last result.
template <typename Call>
auto retryInterrupted(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) {
    result = call();
  }
  return result;
}

}  // namespace progonka
