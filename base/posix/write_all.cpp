/*
 * Each pass writes the unsent tail of the buffer, so a short write only shortens the next one.
 */
#include "base/posix/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "base/posix/interrupted.h"

namespace progonka {

void writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = retryInterrupted([&] { return write(fd, bytes, length); });
    if (written > 0) {
      bytes += written;
      length -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EAGAIN) {
      pollfd ready{fd, POLLOUT, 0};
      poll(&ready, 1, -1);
    } else {
      // A zero result ends the loop too, since retrying it might never progress.
      return;
    }
  }
}

}  // namespace progonka
