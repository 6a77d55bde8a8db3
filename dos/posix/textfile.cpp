// Text files on a POSIX host.
//
// The target is opened for writing at once, as a plain rewrite opens it
// (created if missing, symbolic links followed by the kernel, not
// truncated), so every refusal comes before any text. Its directory and its
// name there are then found from the open descriptor, and the new text is
// put in place in one of two ways:
// - renamed over the target: the blocks go to a new file in the target's
//   directory (unnamed where the file system allows, so that nothing is left
//   even by SIGKILL), with the target's mode, owner and group; the close
//   syncs it, gives it a name and renames it over the target. Only where that
//   keeps all that a rewrite in place keeps: a regular file with one link and
//   no extended attributes, not a mount point, in a directory where the
//   process may create a file and rename it over the target.
// - rewritten in place: the blocks are staged in an unnamed temporary file
//   (beside the target where its directory takes one, else in $TMPDIR or
//   /tmp), and the close writes them over the target's old text, cuts it to
//   their length and syncs it.
// Until the close the target's old text is as it was.
#include "dos/textfile.h"
#include "dos/textfile_host.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "base/fixed_text.h"
#include "base/stop.h"
#include "dos/dos_error.h"
#include "dos/posix/errno_map.h"

namespace progonka {

namespace {

constexpr std::size_t kMaxOpenFiles = 4;
constexpr std::size_t kTempNameCapacity = 48;
constexpr int kCreateAttempts = 100;

enum class Placing : std::uint8_t { renameOver, inPlace };

// The host's side of one open text file. Changed only while every signal is
// held off, so that discardUnfinishedFiles, run from a signal handler, finds
// each entry whole.
struct HostFile {
  const TextFile* owner = nullptr;  // nullptr: the entry is free
  Placing placing = Placing::inPlace;
  int target = -1;     // the target, open for writing; -1 once it is not needed
  int directory = -1;  // the target's directory, -1 when not known or not needed
  int staging = -1;    // where the blocks go: the file's handle
  std::array<char, NAME_MAX + 1> targetName{};     // the target's name in `directory`
  std::array<char, kTempNameCapacity> tempName{};  // a named file in `directory`, "" if none
  bool created = false;  // the target's open made the file and it is still there
};

struct HostFiles {
  std::array<HostFile, kMaxOpenFiles> files{};
  unsigned tempCounter = 0;
  // Working room of the create and the close, here rather than in their
  // frames so that the stack stays small: a path as the kernel names it,
  // and a block of the staged text on its way to the target.
  std::array<char, kHostPathCapacity> mappedPath{};  // the DOS name on the host
  std::array<char, kHostPathCapacity> realPath{};
  std::array<std::uint8_t, 4096> copyBlock{};
};

HostFiles hostFiles;

// Holds off every signal but the faults (which cannot wait) for as long as
// it lives.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigfillset(&held);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) {
      sigdelset(&held, fault);
    }
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_{};
};

std::uint16_t lastError() {
  return dosErrorFromErrno(errno);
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

template <std::size_t Capacity>
bool copyName(std::array<char, Capacity>& out, std::string_view name) {
  std::size_t length = 0;
  out[0] = '\0';
  return append(out, length, name);
}

void closeDescriptor(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

HostFile* hostFileOf(const TextFile& file) {
  for (auto& entry : hostFiles.files) {
    if (entry.owner == &file) {
      return &entry;
    }
  }
  return nullptr;
}

HostFile* freeHostFile() {
  for (auto& entry : hostFiles.files) {
    if (entry.owner == nullptr && entry.target < 0 && entry.staging < 0) {
      return &entry;
    }
  }
  return nullptr;
}

// Removes what an unfinished file left: a named temporary file, and the
// target if its open made it. Async-signal-safe.
void removeLeftovers(HostFile& entry) {
  if (entry.directory >= 0) {
    if (entry.tempName[0] != '\0') {
      unlinkat(entry.directory, entry.tempName.data(), 0);
    }
    if (entry.created) {
      unlinkat(entry.directory, entry.targetName.data(), 0);
    }
  }
  entry.tempName[0] = '\0';
  entry.created = false;
}

// Closes the entry's descriptors and frees it; the first failed close of
// the target or of the staged text is reported.
void releaseHostFile(HostFile& entry) {
  if (entry.staging >= 0 && close(entry.staging) != 0) {
    setIoError(lastError());
  }
  entry.staging = -1;
  if (entry.target >= 0 && close(entry.target) != 0) {
    setIoError(lastError());
  }
  entry.target = -1;
  closeDescriptor(entry.directory);
  entry = HostFile{};
}

// A name for a temporary file: ".progonka-<pid>-<n>.tmp".
FixedText<kTempNameCapacity> temporaryName() {
  FixedText<kTempNameCapacity> name;
  name.append(".progonka-")
      .decimal(static_cast<std::uint64_t>(getpid()))
      .append('-')
      .decimal(++hostFiles.tempCounter)
      .append(".tmp");
  return name;
}

// Opens the target as a plain rewrite would, but without cutting it.
std::uint16_t openTarget(HostFile& entry, const char* path, struct stat& status) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    bool absent = false;
    bool isLink = false;
    if (stat(path, &status) == 0) {
      if (!S_ISREG(status.st_mode)) {
        return dos_error::kAccessDenied;  // a directory, a device or a pipe in the way
      }
    } else if (errno == ENOENT) {
      absent = true;  // nothing there, or a link to nothing
      struct stat link {};
      isLink = lstat(path, &link) == 0 && S_ISLNK(link.st_mode);
    } else {
      return lastError();
    }
    // O_NONBLOCK: a pipe put in place meanwhile must not stop the open.
    const int exclusive = absent && !isLink ? O_EXCL : 0;
    const int fd =
        open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | exclusive, 0666);
    if (fd < 0) {
      if (errno == EEXIST && exclusive != 0) {
        continue;  // made by someone else meanwhile: look again
      }
      return lastError();
    }
    entry.target = fd;
    if (fstat(fd, &status) != 0) {
      return lastError();
    }
    if (!S_ISREG(status.st_mode)) {
      return dos_error::kAccessDenied;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    entry.created = absent;
    return 0;
  }
  return dos_error::kAccessDenied;
}

// Opens the directory of the file open on entry.target and puts the file's
// name there in entry.targetName: from the kernel's name for the descriptor
// (`fromProc`), or, without /proc, from `path` when that names the file
// itself and no link. Checked by device and inode; false when not found.
bool locateTarget(HostFile& entry, const struct stat& status, const char* path, bool& fromProc) {
  auto& real = hostFiles.realPath;
  FixedText<32> procName;
  procName.append("/proc/self/fd/").decimal(static_cast<std::uint64_t>(entry.target));
  const ssize_t got = readlink(procName.c_str(), real.data(), real.size());
  fromProc = got > 0 && static_cast<std::size_t>(got) < real.size() && real[0] == '/';
  std::size_t length = 0;
  if (fromProc) {
    length = static_cast<std::size_t>(got);
    real[length] = '\0';
  } else {
    struct stat named {};
    if (lstat(path, &named) != 0 || S_ISLNK(named.st_mode) || named.st_dev != status.st_dev ||
        named.st_ino != status.st_ino || !append(real, length, path)) {
      return false;
    }
  }
  std::size_t slash = length;
  while (slash > 0 && real[slash - 1] != '/') {
    --slash;
  }
  const std::string_view name{real.data() + slash, length - slash};
  if (name.empty() || !copyName(entry.targetName, name)) {
    return false;
  }
  const char* directoryPath = ".";
  if (slash == 1) {
    directoryPath = "/";
  } else if (slash > 1) {
    real[slash - 1] = '\0';
    directoryPath = real.data();
  }
  int directory = open(directoryPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) {
    directory = open(directoryPath, O_PATH | O_DIRECTORY | O_CLOEXEC);  // not readable
  }
  if (directory < 0) {
    return false;
  }
  struct stat there {};
  if (fstatat(directory, entry.targetName.data(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
      there.st_dev != status.st_dev || there.st_ino != status.st_ino) {
    close(directory);
    return false;
  }
  entry.directory = directory;
  return true;
}

// Whether the file open on `fd` is mounted on its own (a bind-mounted file).
bool isMountPoint(int fd, int directory) {
  struct statx file {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &file) != 0) {
    return false;  // not known: a refused rename falls back to the rewrite in place
  }
  if ((file.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (file.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  struct statx parent {};
  if ((file.stx_mask & STATX_MNT_ID) != 0 &&
      statx(directory, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &parent) == 0 &&
      (parent.stx_mask & STATX_MNT_ID) != 0) {
    return file.stx_mnt_id != parent.stx_mnt_id;
  }
  return false;
}

// Whether a new file renamed over the target keeps all that a rewrite in
// place keeps.
bool renameKeepsAll(const HostFile& entry, const struct stat& status) {
  if (entry.directory < 0) {
    return false;
  }
  if (!entry.created && (status.st_nlink != 1 || flistxattr(entry.target, nullptr, 0) != 0)) {
    return false;  // hard links or extended attributes (ACLs) would be lost
  }
  struct stat directory {};
  if (fstat(entry.directory, &directory) != 0 || directory.st_dev != status.st_dev ||
      isMountPoint(entry.target, entry.directory)) {
    return false;
  }
  if (faccessat(entry.directory, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    return false;  // no new file here: the target may still be writable
  }
  // In a sticky directory only the owner of the file or of the directory
  // may rename over it.
  const uid_t self = geteuid();
  return (directory.st_mode & S_ISVTX) == 0 || self == 0 || status.st_uid == self ||
         directory.st_uid == self;
}

// Makes the file the blocks go to in the target's directory, with the
// target's mode, owner and group: unnamed when `unnamed` (it can be linked
// in through /proc) and the file system has them. False when it cannot be
// made so.
bool createReplacement(HostFile& entry, const struct stat& status, bool unnamed) {
  int fd = -1;
  if (unnamed) {
    fd = openat(entry.directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  }
  for (int attempt = 0; fd < 0 && attempt < kCreateAttempts; ++attempt) {
    auto name = temporaryName();
    fd = openat(entry.directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      copyName(entry.tempName, name.view());
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (fd < 0) {
    return false;
  }
  struct stat made {};
  const bool same = fstat(fd, &made) == 0 &&
                    ((made.st_uid == status.st_uid && made.st_gid == status.st_gid) ||
                     fchown(fd, status.st_uid, status.st_gid) == 0) &&
                    fchmod(fd, status.st_mode & 07777) == 0;
  if (!same) {
    close(fd);
    removeLeftovers(entry);  // the named file; the target is not yet marked
    return false;
  }
  entry.staging = fd;
  return true;
}

// Makes an unnamed file for the staged text: on the target's own file
// system where its directory takes one (so that a full disk is found as a
// rewrite would find it), else in $TMPDIR or /tmp, there a named one removed
// at once where unnamed ones are not to be had.
std::uint16_t createStaging(HostFile& entry) {
  if (entry.directory >= 0) {
    const int fd = openat(entry.directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      entry.staging = fd;
      return 0;
    }
  }
  const char* fromEnvironment = std::getenv("TMPDIR");
  const std::array<const char*, 2> places{
      fromEnvironment != nullptr && fromEnvironment[0] == '/' ? fromEnvironment : "/tmp", "/tmp"};
  int error = ENOENT;
  for (const char* place : places) {
    const int directory = open(place, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
      error = errno;
      continue;
    }
    int fd = openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    for (int attempt = 0; fd < 0 && errno != EMFILE && attempt < kCreateAttempts; ++attempt) {
      auto name = temporaryName();
      fd = openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        unlinkat(directory, name.c_str(), 0);
      } else if (errno != EEXIST) {
        break;
      }
    }
    error = errno;
    close(directory);
    if (fd >= 0) {
      entry.staging = fd;
      return 0;
    }
  }
  return dosErrorFromErrno(error);
}

// Opens the target, finds it on the host and makes the file the blocks go
// to; 0 or the DOS error.
std::uint16_t openHostFile(HostFile& entry, const char* path) {
  struct stat status {};
  const std::uint16_t error = openTarget(entry, path, status);
  if (error != 0) {
    return error;
  }
  bool fromProc = false;
  const bool located = locateTarget(entry, status, path, fromProc);
  if (located && renameKeepsAll(entry, status) && createReplacement(entry, status, fromProc)) {
    entry.placing = Placing::renameOver;
    if (entry.created) {
      // Made by the open only to see that it can be: the close puts it in
      // place, and until then there is nothing to remove.
      if (unlinkat(entry.directory, entry.targetName.data(), 0) == 0) {
        entry.created = false;
      }
      closeDescriptor(entry.target);
    }
    return 0;
  }
  entry.placing = Placing::inPlace;
  const std::uint16_t stagingError = createStaging(entry);
  if (!entry.created) {
    closeDescriptor(entry.directory);  // needed only to remove a file made here
  }
  return stagingError;
}

// One write of `count` bytes at `offset`; a short write is a full disk.
bool writeWhole(int fd, const std::uint8_t* bytes, std::size_t count, off_t offset) {
  ssize_t written = 0;
  do {
    written = pwrite(fd, bytes, count, offset);
  } while (written < 0 && errno == EINTR);
  if (written < 0) {
    setIoError(lastError());
    return false;
  }
  if (static_cast<std::size_t>(written) != count) {
    setIoError(dos_error::kDiskFull);
    return false;
  }
  return true;
}

// Writes the staged text over the target's old text and cuts it there.
void rewriteTarget(HostFile& entry) {
  const off_t size = lseek(entry.staging, 0, SEEK_END);
  if (size < 0) {
    setIoError(lastError());
    return;
  }
  // Room for a longer text is looked for while the old one is still whole.
  if (size > 0 && fallocate(entry.target, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
      (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
    setIoError(dos_error::kDiskFull);
    return;
  }
  if (ftruncate(entry.target, 0) != 0) {
    setIoError(lastError());
    return;
  }
  auto& chunk = hostFiles.copyBlock;
  off_t offset = 0;
  while (offset < size) {
    const ssize_t got = pread(entry.staging, chunk.data(), chunk.size(), offset);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      setIoError(got < 0 ? lastError() : dos_error::kGeneralFailure);
      return;
    }
    if (!writeWhole(entry.target, chunk.data(), static_cast<std::size_t>(got), offset)) {
      return;
    }
    offset += got;
  }
  if (fsync(entry.target) != 0) {
    setIoError(lastError());
  }
}

// Gives the unnamed replacement a name in the target's directory.
bool linkReplacement(HostFile& entry) {
  FixedText<32> procName;
  procName.append("/proc/self/fd/").decimal(static_cast<std::uint64_t>(entry.staging));
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    auto name = temporaryName();
    if (linkat(AT_FDCWD, procName.c_str(), entry.directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      copyName(entry.tempName, name.view());
      return true;
    }
    if (errno != EEXIST) {
      break;
    }
  }
  setIoError(lastError());
  return false;
}

// A rename the directory refuses where a rewrite in place may still work.
bool renameRefused(int error) {
  return error == EBUSY || error == EXDEV || error == EPERM || error == EACCES;
}

// Puts the whole staged text in place as chosen at the open.
void putInPlace(HostFile& entry) {
  if (entry.placing == Placing::renameOver) {
    if (fsync(entry.staging) != 0) {
      setIoError(lastError());
      return;
    }
    if (entry.tempName[0] == '\0' && !linkReplacement(entry)) {
      return;
    }
    if (renameat(entry.directory, entry.tempName.data(), entry.directory,
                 entry.targetName.data()) == 0) {
      entry.tempName[0] = '\0';
      fsync(entry.directory);  // best effort: the rename itself has been done
      return;
    }
    const int error = errno;
    removeLeftovers(entry);
    if (entry.target < 0 || !renameRefused(error)) {
      setIoError(dosErrorFromErrno(error));
      return;
    }
  }
  rewriteTarget(entry);
}

// One write of the buffer's `count` bytes; a short write is a full disk.
}  // namespace

void writeTextBlock(TextFile& file) {
  const std::size_t count = file.count;
  file.count = 0;
  ssize_t written = 0;
  do {
    written = write(file.handle, file.buffer.data(), count);
  } while (written < 0 && errno == EINTR);
  if (written < 0) {
    setIoError(lastError());
  } else if (static_cast<std::size_t>(written) != count) {
    setIoError(dos_error::kDiskFull);
  }
}

bool mapDosName(std::string_view dosName, std::span<char> hostPath) {
  std::size_t length = 0;
  hostPath[0] = '\0';
  const char drive = dosDrive(dosName);
  if (drive != '\0') {
    const char* directory = std::getenv(driveVariable(drive).data());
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
  for (const char c : belowDrive(dosName)) {
    const char hostChar = c == '\\' ? '/' : c;
    if (!append(hostPath, length, std::string_view{&hostChar, 1})) {
      return false;
    }
  }
  return true;
}

void rewriteTextFile(TextFile& file) {
  registerTextFileCleanup();
  if (file.mode != FileMode::closed) {
    closeTextFile(file);
  }
  file.count = 0;
  auto& hostPath = hostFiles.mappedPath;
  if (!mapDosName(std::string_view{file.name.data(), file.nameLength}, hostPath) ||
      hostPath[0] == '\0') {
    setIoError(dos_error::kPathNotFound);
    return;
  }
  const SignalsHeld held;
  if (HostFile* stale = hostFileOf(file); stale != nullptr) {
    removeLeftovers(*stale);  // the file was assigned anew while open
    releaseHostFile(*stale);
  }
  HostFile* entry = freeHostFile();
  if (entry == nullptr) {
    setIoError(dos_error::kTooManyOpenFiles);
    return;
  }
  const std::uint16_t error = openHostFile(*entry, hostPath.data());
  if (error != 0) {
    setIoError(error);  // before any error of the release
    removeLeftovers(*entry);
    releaseHostFile(*entry);
    return;
  }
  entry->owner = &file;
  file.handle = entry->staging;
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
  const SignalsHeld held;
  HostFile* entry = hostFileOf(file);
  if (entry != nullptr) {
    // Only a complete text replaces the target's.
    if (ioResult == 0) {
      putInPlace(*entry);
    }
    if (ioResult != 0) {
      removeLeftovers(*entry);
    }
    releaseHostFile(*entry);
  }
  file.handle = -1;
  file.mode = FileMode::closed;
}

void discardUnfinishedFiles() {
  for (auto& entry : hostFiles.files) {
    if (entry.owner != nullptr) {
      removeLeftovers(entry);
    }
  }
}

}  // namespace progonka
