// The text files' host part in a web page: the name. The page keeps the
// files (its drive D: is the page origin's storage) and its script answers
// the calls of a file's life itself (web/host_library.js); what is left here
// is the name in the page's form, "D:/name", the drive as it is.
#include <string_view>

#include "dos/byte_path.h"
#include "dos/host.h"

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

}  // namespace progonka
