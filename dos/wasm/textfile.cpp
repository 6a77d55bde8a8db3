// The text files' host part in a web page: the page keeps the files (its
// drive D: is the page origin's storage) and answers each call for a slot;
// a DOS name reaches it as "D:/name", the drive as it is.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "dos/byte_path.h"
#include "dos/host.h"

// The page's files, each in a slot, as dos/host.h describes the calls of the
// same names (the path as "D:/name"); each gives 0 or the DOS error number
// of the failure (web/host_library.js).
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

bool hostPath(const DosName& name, HostPath& out) {
  // The module's own environment: in a page nothing names a drive, and a
  // name keeps its drive ("D:/result.txt"). The page's names are text: the
  // characters of ASCII only.
  const std::string_view directory = driveDirectory(name.drive);
  return bytePath(directory, directory.empty() ? name.whole : name.below, out, [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7E;
  });
}

std::uint16_t hostOpenTarget(std::size_t slot, const HostPath& path) {
  return progonka_page_file_open(slot, path.data(), std::strlen(path.data()));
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
