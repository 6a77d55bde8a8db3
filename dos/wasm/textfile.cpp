// The text files' host part in a web page: drive D: is the page origin's
// storage, where the page keeps the result file under its name below the
// drive (the page has no directories and no other drive). The new text goes
// to the page's staging copy and replaces the stored one at the close only.
#include "dos/textfile.h"
#include "dos/textfile_host.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/wasm/page_host.h"
#include "dos/dos_error.h"

namespace progonka {

namespace {

// The one file the page stages at a time.
constexpr int kStagedHandle = 0;

struct PageFiles {
  TextFile* owner = nullptr;  // the file being written, if any
  std::array<char, kHostPathCapacity> mappedPath{};
};

PageFiles pageFiles;

// The page's name of a DOS name: below drive D: (or no drive), with no
// directory; empty when the page has no such place.
std::string_view pageName(std::string_view dosName) {
  const char drive = dosDrive(dosName);
  if (drive != '\0' && drive != 'D') {
    return {};
  }
  const std::string_view name = belowDrive(dosName);
  if (name.find('\\') != std::string_view::npos || name.find('/') != std::string_view::npos) {
    return {};
  }
  return name;
}

}  // namespace

void writeTextBlock(TextFile& file) {
  const std::size_t count = file.count;
  file.count = 0;
  if (const std::uint16_t error = progonka_page_file_write(file.buffer.data(), count); error != 0) {
    setIoError(error);
  }
}

bool mapDosName(std::string_view dosName, std::span<char> hostPath) {
  const std::string_view name = pageName(dosName);
  if (name.size() + 1 > hostPath.size()) {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    hostPath[i] = name[i];
  }
  hostPath[name.size()] = '\0';
  return true;
}

void rewriteTextFile(TextFile& file) {
  registerTextFileCleanup();
  if (file.mode != FileMode::closed) {
    closeTextFile(file);
  }
  file.count = 0;
  auto& path = pageFiles.mappedPath;
  if (!mapDosName(std::string_view{file.name.data(), file.nameLength}, path) || path[0] == '\0') {
    setIoError(dos_error::kPathNotFound);
    return;
  }
  if (pageFiles.owner != nullptr) {
    if (pageFiles.owner != &file) {
      setIoError(dos_error::kTooManyOpenFiles);
      return;
    }
    progonka_page_file_discard();  // the file was assigned anew while open
    pageFiles.owner = nullptr;
  }
  const std::string_view name{path.data()};
  if (const std::uint16_t error = progonka_page_file_open(name.data(), name.size()); error != 0) {
    setIoError(error);
    return;
  }
  pageFiles.owner = &file;
  file.handle = kStagedHandle;
  file.mode = FileMode::output;
}

void closeTextFile(TextFile& file) {
  if (file.mode != FileMode::output) {
    setIoError(dos_error::kFileNotOpen);
    return;
  }
  if (ioResult == 0 && file.count > 0) {
    writeTextBlock(file);
  }
  file.count = 0;
  if (pageFiles.owner == &file) {
    // Only a complete text replaces the stored one.
    if (ioResult == 0) {
      if (const std::uint16_t error = progonka_page_file_commit(); error != 0) {
        setIoError(error);
      }
    }
    if (ioResult != 0) {
      progonka_page_file_discard();
    }
    pageFiles.owner = nullptr;
  }
  file.handle = -1;
  file.mode = FileMode::closed;
}

void discardUnfinishedFiles() {
  if (pageFiles.owner != nullptr) {
    progonka_page_file_discard();
    pageFiles.owner = nullptr;
  }
}

}  // namespace progonka
