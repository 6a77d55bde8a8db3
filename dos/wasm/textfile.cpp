// The text files' host part in a web page: the page keeps the files (its
// drive D: is the page origin's storage) and answers each call for a slot;
// a DOS name reaches it as "D:/name", the drive as it is.
#include "dos/textfile_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

// The page's files, each in a slot, as dos/textfile_host.h describes the
// calls of the same names (the path as "D:/name"); each gives 0 or the DOS
// error number of the failure (web/host_library.js).
extern "C" {
std::uint16_t progonka_page_file_open(std::size_t slot, const char* path, std::size_t length);
std::uint16_t progonka_page_file_write(std::size_t slot, const std::uint8_t* bytes,
                                       std::size_t length, std::size_t offset);
std::uint16_t progonka_page_file_commit(std::size_t slot, const std::uint8_t* text,
                                        std::size_t length);
std::uint16_t progonka_page_file_release(std::size_t slot);
void progonka_page_file_discard(std::size_t slot);
}

namespace progonka {

namespace {

bool append(std::span<char> out, std::size_t& length, std::string_view bytes) {
  if (length + bytes.size() >= out.size()) {
    return false;
  }
  for (const char c : bytes) {
    out[length++] = c;
  }
  out[length] = '\0';
  return true;
}

}  // namespace

HostNaming hostNaming() {
  return {.separator = '/', .drivesAreHosts = true};
}

std::size_t hostVariable(const char* name, std::span<char> out) {
  // The module's own environment: in a page nothing names a drive.
  const char* value = std::getenv(name);
  out[0] = '\0';
  if (value == nullptr || value[0] == '\0') {
    return 0;
  }
  std::size_t length = 0;
  return append(out, length, value) ? length : out.size();
}

bool hostAppendName(std::span<char> out, std::size_t& length, std::string_view dosBytes) {
  // The page's names are text: the characters of ASCII only.
  for (const char c : dosBytes) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
      return false;
    }
  }
  return append(out, length, dosBytes);
}

std::uint16_t hostOpenTarget(std::size_t slot, const char* path) {
  return progonka_page_file_open(slot, path, std::strlen(path));
}

std::uint16_t hostWriteBlock(std::size_t slot, std::span<const std::uint8_t> bytes,
                             std::size_t offset) {
  return progonka_page_file_write(slot, bytes.data(), bytes.size(), offset);
}

std::uint16_t hostCommit(std::size_t slot, std::span<const std::uint8_t> text) {
  return progonka_page_file_commit(slot, text.data(), text.size());
}

std::uint16_t hostRelease(std::size_t slot) {
  return progonka_page_file_release(slot);
}

void hostDiscard(std::size_t slot) {
  progonka_page_file_discard(slot);
}

}  // namespace progonka
