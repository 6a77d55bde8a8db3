// The text files' part that is the same on every host: the slot of an open
// file, the DOS name and its host path, the 128-byte buffer written in
// blocks, the new text staged in memory until the close, the pending error
// and its check, and the discard on a stop. The host beneath answers the
// calls of dos/host.h.
#include "dos/textfile.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/place.h"
#include "base/stop.h"
#include "dos/dos_error.h"
#include "dos/host.h"

namespace progonka {

std::uint16_t ioResult = 0;

namespace {

// One open text file's new text so far.
struct OpenFile {
  std::size_t staged = 0;
  std::array<std::uint8_t, kStagingCapacity> text{};
};

// The slots, their owners side by side (nullptr: the slot is free), so that
// a search for a free slot and the discard read one line, not every slot's
// text. The owners are read by the discard from a signal handler or
// another thread.
struct TextFiles {
  std::array<std::atomic<const TextFile*>, kMaxOpenFiles> owners{};
  std::array<OpenFile, kMaxOpenFiles> open{};
  HostPath hostPath{};  // the name being opened, in the host's form
};

TextFiles files;

void setIoError(std::uint16_t code) {
  if (ioResult == 0) {
    ioResult = code;
  }
}

void discardOnStop(StopCause /*cause*/) {
  discardUnfinishedFiles();
}

OpenFile* slotOf(const TextFile& file) {
  if (file.handle < 0 || static_cast<std::size_t>(file.handle) >= files.open.size()) {
    return nullptr;
  }
  const auto slot = static_cast<std::size_t>(file.handle);
  return files.owners[slot].load() == &file ? &files.open[slot] : nullptr;
}

// Frees the slot of `file` after its host part has been released or
// discarded.
void closeSlot(TextFile& file, OpenFile& slot) {
  files.owners[static_cast<std::size_t>(file.handle)].store(nullptr);
  slot.staged = 0;
  file.handle = -1;
  file.mode = FileMode::closed;
}

// The buffer's `count` bytes as the next block of the new text, which
// empties the buffer.
void writeBlock(TextFile& file) {
  const std::size_t count = file.count;
  file.count = 0;
  OpenFile* slot = slotOf(file);
  if (slot == nullptr) {
    setIoError(dos_error::kFileNotOpen);
    return;
  }
  if (count > slot->text.size() - slot->staged) {
    setIoError(dos_error::kDiskFull);
    return;
  }
  const std::span<const std::uint8_t> block{file.buffer.data(), count};
  const std::size_t offset = slot->staged;
  for (std::size_t i = 0; i < count; ++i) {
    slot->text[offset + i] = block[i];
  }
  slot->staged += count;
  const std::uint16_t error = hostWriteBlock(static_cast<std::size_t>(file.handle), block, offset);
  if (error != 0) {
    setIoError(error);
  }
}

}  // namespace

DosName dosNameOf(std::string_view name) {
  DosName read{.drive = '\0', .whole = name, .below = name};
  if (name.size() < 2 || name[1] != ':') {
    return read;
  }
  const char letter = name[0];
  if (letter >= 'a' && letter <= 'z') {
    read.drive = static_cast<char>(letter - 'a' + 'A');
  } else if (letter >= 'A' && letter <= 'Z') {
    read.drive = letter;
  } else {
    return read;
  }
  read.below.remove_prefix(2);
  while (!read.below.empty() && read.below.front() == '\\') {
    read.below.remove_prefix(1);
  }
  return read;
}

void discardUnfinishedFiles() {
  for (std::size_t slot = 0; slot < files.owners.size(); ++slot) {
    if (files.owners[slot].load() != nullptr) {
      hostDiscard(slot);
    }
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

void rewriteTextFile(TextFile& file) {
  registerCleanup(discardOnStop);
  if (file.mode != FileMode::closed) {
    closeTextFile(file);
  }
  file.count = 0;
  // A file assigned anew while open leaves its slot behind: discarded.
  for (std::size_t slot = 0; slot < files.owners.size(); ++slot) {
    if (files.owners[slot].load() == &file) {
      hostDiscard(slot);
      files.owners[slot].store(nullptr);
    }
  }
  auto& path = files.hostPath;
  if (!hostPath(dosNameOf(std::string_view{file.name.data(), file.nameLength}), path) ||
      path[0] == 0) {
    setIoError(dos_error::kPathNotFound);
    return;
  }
  std::size_t free = 0;
  while (free < files.owners.size() && files.owners[free].load() != nullptr) {
    ++free;
  }
  if (free == files.owners.size()) {
    setIoError(dos_error::kTooManyOpenFiles);
    return;
  }
  files.open[free].staged = 0;
  files.owners[free].store(&file);  // before the host's open, so that a stop finds it
  const std::uint16_t error = hostOpenTarget(free, path);
  if (error != 0) {
    files.owners[free].store(nullptr);
    setIoError(error);
    return;
  }
  file.handle = static_cast<int>(free);
  file.mode = FileMode::output;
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
      writeBlock(file);
      if (ioResult != 0) {
        return;
      }
    }
  }
}

void writeLineEnd(TextFile& file) {
  writeText(file, "\r\n");
}

void closeTextFile(TextFile& file) {
  OpenFile* slot = slotOf(file);
  if (file.mode != FileMode::output || slot == nullptr) {
    setIoError(dos_error::kFileNotOpen);
    return;
  }
  if (ioResult == 0 && file.count > 0) {
    writeBlock(file);
  }
  file.count = 0;
  const auto number = static_cast<std::size_t>(file.handle);
  // Only a complete text replaces the target's.
  if (ioResult == 0) {
    const std::uint16_t error = hostCommit(number, {slot->text.data(), slot->staged});
    if (error != 0) {
      setIoError(error);
    }
  }
  if (ioResult == 0) {
    const std::uint16_t error = hostRelease(number);
    if (error != 0) {
      setIoError(error);
    }
  } else {
    hostDiscard(number);
  }
  closeSlot(file, *slot);
}

[[gnu::noinline]] void checkIo() {
  if (ioResult != 0) {
    runTimeError(ioResult, PROGONKA_CALLER_PLACE());
  }
}

}  // namespace progonka
