#include "dos/textfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "base/stop.h"

namespace progonka {

std::uint16_t ioResult = 0;

namespace {

// DOS numbers used here besides those of the host's errors.
constexpr std::uint16_t kPathNotFound = 3;
constexpr std::uint16_t kTooManyOpenFiles = 4;
constexpr std::uint16_t kAccessDenied = 5;
constexpr std::uint16_t kDiskFull = 101;
constexpr std::uint16_t kFileNotOpen = 103;

// Temporary files of results not yet closed, for discardUnfinishedFiles.
// Each entry points into the tempPath of an open TextFile.
constexpr std::size_t kMaxUnfinished = 4;
std::array<std::atomic<const char*>, kMaxUnfinished> unfinishedFiles{};
unsigned tempCounter = 0;

// The first error stays until it is taken.
void setIoError(std::uint16_t code) {
  if (ioResult == 0) {
    ioResult = code;
  }
}

bool registerUnfinished(const char* path) {
  for (auto& entry : unfinishedFiles) {
    const char* expected = nullptr;
    if (entry.compare_exchange_strong(expected, path)) {
      return true;
    }
  }
  return false;
}

void unregisterUnfinished(const char* path) {
  for (auto& entry : unfinishedFiles) {
    const char* expected = path;
    entry.compare_exchange_strong(expected, nullptr);
  }
}

// Appends text to a NUL-terminated path in `out` at `length`; false if it
// does not fit.
bool append(std::span<char> out, std::size_t& length, std::string_view text) {
  if (length + text.size() >= out.size()) {
    return false;
  }
  for (const char c : text) {
    out[length++] = c;
  }
  out[length] = '\0';
  return true;
}

bool appendNumber(std::span<char> out, std::size_t& length, unsigned long value) {
  std::array<char, 24> digits{};
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::array<char, 24> text{};
  for (std::size_t i = 0; i < count; ++i) {
    text[i] = digits[count - 1 - i];
  }
  return append(out, length, std::string_view{text.data(), count});
}

std::size_t pathLength(std::span<const char> path) {
  std::size_t length = 0;
  while (length < path.size() && path[length] != '\0') {
    ++length;
  }
  return length;
}

// One write of `count` bytes; a short write is a full disk.
void writeBlock(TextFile& file) {
  const std::size_t count = file.count;
  file.count = 0;
  ssize_t written = 0;
  do {
    written = write(file.handle, file.buffer.data(), count);
  } while (written < 0 && errno == EINTR);
  if (written < 0) {
    setIoError(dosErrorFromErrno(errno));
  } else if (static_cast<std::size_t>(written) != count) {
    setIoError(kDiskFull);
  }
}

// The directory part of a host path ("." when there is none).
void directoryOf(std::span<const char> path, std::span<char> out) {
  const std::size_t length = pathLength(path);
  std::size_t slash = length;
  while (slash > 0 && path[slash - 1] != '/') {
    --slash;
  }
  std::size_t outLength = 0;
  out[0] = '\0';
  if (slash == 0) {
    append(out, outLength, ".");
  } else {
    append(out, outLength, std::string_view{path.data(), slash});
  }
}

void syncDirectory(std::span<const char> path) {
  std::array<char, kHostPathCapacity> directory{};
  directoryOf(path, directory);
  const int fd = open(directory.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);  // best effort: the rename itself has been done
    close(fd);
  }
}

// Checks at once what creating the target would refuse; 0 when nothing.
std::uint16_t checkTarget(TextFile& file) {
  struct stat status {};
  if (lstat(file.hostPath.data(), &status) == 0 && S_ISLNK(status.st_mode)) {
    // Replace the file the link names, not the link.
    std::array<char, kHostPathCapacity> resolved{};
    static_assert(kHostPathCapacity >= PATH_MAX);
    if (realpath(file.hostPath.data(), resolved.data()) != nullptr) {
      file.hostPath = resolved;
    }
  }
  if (stat(file.hostPath.data(), &status) != 0) {
    return errno == ENOENT ? 0 : dosErrorFromErrno(errno);
  }
  if (!S_ISREG(status.st_mode)) {
    return kAccessDenied;  // a directory, a device or a pipe is in the way
  }
  if (faccessat(AT_FDCWD, file.hostPath.data(), W_OK, AT_EACCESS) != 0) {
    return dosErrorFromErrno(errno);
  }
  return 0;
}

// Creates a new temporary file beside the target and registers it; the
// signals that remove unfinished files are held off meanwhile.
std::uint16_t createTemporary(TextFile& file) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  std::uint16_t error = 0;
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::size_t length = 0;
    file.tempPath[0] = '\0';
    if (!append(file.tempPath, length,
                std::string_view{file.hostPath.data(), pathLength(file.hostPath)}) ||
        !append(file.tempPath, length, ".progonka-") ||
        !appendNumber(file.tempPath, length, static_cast<unsigned long>(getpid())) ||
        !append(file.tempPath, length, "-") ||
        !appendNumber(file.tempPath, length, ++tempCounter) ||
        !append(file.tempPath, length, ".tmp")) {
      error = kPathNotFound;  // the name is too long for the host
      break;
    }
    const int fd =
        open(file.tempPath.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  // umask applies
    if (fd >= 0) {
      if (!registerUnfinished(file.tempPath.data())) {
        close(fd);
        unlink(file.tempPath.data());
        error = kTooManyOpenFiles;
        break;
      }
      file.handle = fd;
      error = 0;
      break;
    }
    error = dosErrorFromErrno(errno);
    if (errno != EEXIST) {
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return error;
}

void discardOnStop(StopCause /*cause*/) {
  discardUnfinishedFiles();
}

}  // namespace

std::uint16_t dosErrorFromErrno(int hostErrno) {
  switch (hostErrno) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EROFS:
      return 150;  // write-protected
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return 152;  // drive not ready
    default:
      return 162;  // general failure, EIO among others
  }
}

bool mapDosName(std::string_view dosName, std::span<char> hostPath) {
  std::size_t length = 0;
  hostPath[0] = '\0';
  std::string_view rest = dosName;
  const bool hasDrive =
      dosName.size() >= 2 && dosName[1] == ':' &&
      ((dosName[0] >= 'A' && dosName[0] <= 'Z') || (dosName[0] >= 'a' && dosName[0] <= 'z'));
  if (hasDrive) {
    std::array<char, 17> variable{"PROGONKA_DRIVE_X"};
    variable[15] = static_cast<char>(dosName[0] & ~0x20);  // upper case
    rest.remove_prefix(2);
    while (!rest.empty() && rest.front() == '\\') {
      rest.remove_prefix(1);
    }
    const char* directory = std::getenv(variable.data());
    if (directory != nullptr && directory[0] != '\0') {
      const std::string_view prefix{directory};
      if (!append(hostPath, length, prefix)) {
        return false;
      }
      if (prefix.back() != '/' && !append(hostPath, length, "/")) {
        return false;
      }
    }
  }
  for (const char c : rest) {
    const char hostChar = c == '\\' ? '/' : c;
    if (!append(hostPath, length, std::string_view{&hostChar, 1})) {
      return false;
    }
  }
  return true;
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
  file.hostPath[0] = '\0';
  file.tempPath[0] = '\0';
}

void rewriteTextFile(TextFile& file) {
  registerCleanup(discardOnStop);
  if (file.mode != FileMode::closed) {
    closeTextFile(file);
  }
  file.count = 0;
  if (!mapDosName(std::string_view{file.name.data(), file.nameLength}, file.hostPath) ||
      file.hostPath[0] == '\0') {
    setIoError(kPathNotFound);
    return;
  }
  std::uint16_t error = checkTarget(file);
  if (error == 0) {
    error = createTemporary(file);
  }
  if (error != 0) {
    file.tempPath[0] = '\0';
    setIoError(error);
    return;
  }
  file.mode = FileMode::output;
}

void writeText(TextFile& file, std::string_view bytes) {
  if (ioResult != 0) {
    return;
  }
  if (file.mode != FileMode::output) {
    setIoError(kFileNotOpen);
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
  if (file.mode != FileMode::output) {
    setIoError(kFileNotOpen);
    return;
  }
  if (ioResult == 0 && file.count > 0) {
    writeBlock(file);
  }
  file.count = 0;
  if (ioResult == 0 && fsync(file.handle) != 0) {
    setIoError(dosErrorFromErrno(errno));
  }
  if (close(file.handle) != 0) {
    setIoError(dosErrorFromErrno(errno));
  }
  file.handle = -1;
  file.mode = FileMode::closed;
  // Only a complete file replaces the target.
  if (ioResult == 0) {
    if (rename(file.tempPath.data(), file.hostPath.data()) == 0) {
      syncDirectory(file.hostPath);
    } else {
      setIoError(dosErrorFromErrno(errno));
    }
  }
  if (ioResult != 0) {
    unlink(file.tempPath.data());
  }
  unregisterUnfinished(file.tempPath.data());
  file.tempPath[0] = '\0';
}

[[gnu::noinline]] void checkIo() {
  if (ioResult != 0) {
    runTimeError(ioResult, __builtin_return_address(0));
  }
}

void discardUnfinishedFiles() {
  for (auto& entry : unfinishedFiles) {
    const char* path = entry.exchange(nullptr);
    if (path != nullptr) {
      unlink(path);
    }
  }
}

}  // namespace progonka
