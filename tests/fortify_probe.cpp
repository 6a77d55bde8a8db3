// Calls that the C library fortifies (read, pread, readlink, memcpy), each
// into a buffer the compiler can see, with a length known only when it runs.
// A fortified build must turn each into its checked form (`__read_chk` ...);
// tests/fortified_calls.cmake reads the object's symbols.
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace {

char buffer[64];

}  // namespace

long readInto(int fd, std::size_t length) {
  return read(fd, buffer, length);
}

long preadInto(int fd, std::size_t length, off_t offset) {
  return pread(fd, buffer, length, offset);
}

long readlinkInto(const char* path, std::size_t length) {
  return readlink(path, buffer, length);
}

void copyInto(const char* from, std::size_t length) {
  std::memcpy(buffer, from, length);
}
