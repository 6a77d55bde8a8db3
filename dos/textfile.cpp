// The text files' part that is the same on every host: the name, the
// 128-byte buffer written in blocks, the pending error and its check.
#include "dos/textfile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/place.h"
#include "base/stop.h"
#include "dos/dos_error.h"
#include "dos/textfile_host.h"

namespace progonka {

std::uint16_t ioResult = 0;

namespace {

void discardOnStop(StopCause /*cause*/) {
  discardUnfinishedFiles();
}

}  // namespace

void registerTextFileCleanup() {
  registerCleanup(discardOnStop);
}

void setIoError(std::uint16_t code) {
  if (ioResult == 0) {
    ioResult = code;
  }
}

void assignTextFile(TextFile& file, std::string_view name) {
  const std::size_t length = name.size() < kFileNameCapacity ? name.size() : kFileNameCapacity;
  for (std::size_t i = 0; i < length; ++i) {
    file.name[i] = name[i];
  }
  file.name[length] = '\0';
  file.nameLength = static_cast<std::uint8_t>(length);
  file.handle = -1;
  file.mode = FileMode::closed;
  file.count = 0;
}

char dosDrive(std::string_view dosName) {
  if (dosName.size() < 2 || dosName[1] != ':') {
    return '\0';
  }
  const char letter = dosName[0];
  if (letter >= 'a' && letter <= 'z') {
    return static_cast<char>(letter - 'a' + 'A');
  }
  if (letter >= 'A' && letter <= 'Z') {
    return letter;
  }
  return '\0';
}

std::string_view belowDrive(std::string_view dosName) {
  std::string_view rest = dosName;
  if (dosDrive(dosName) != '\0') {
    rest.remove_prefix(2);
    while (!rest.empty() && rest.front() == '\\') {
      rest.remove_prefix(1);
    }
  }
  return rest;
}

std::array<char, 17> driveVariable(char drive) {
  std::array<char, 17> variable{"PROGONKA_DRIVE_X"};
  variable[15] = drive;
  return variable;
}

void writeText(TextFile& file, std::string_view bytes) {
  if (ioResult != 0) {
    return;
  }
  if (file.mode != FileMode::output) {
    setIoError(dos_error::kFileNotOpen);
    return;
  }
  for (const char c : bytes) {
    file.buffer[file.count++] = static_cast<std::uint8_t>(c);
    if (file.count == file.buffer.size()) {
      writeTextBlock(file);
      if (ioResult != 0) {
        return;
      }
    }
  }
}

void writeLineEnd(TextFile& file) {
  writeText(file, "\r\n");
}

[[gnu::noinline]] void checkIo() {
  if (ioResult != 0) {
    runTimeError(ioResult, PROGONKA_CALLER_PLACE());
  }
}

}  // namespace progonka
