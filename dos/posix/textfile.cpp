// Text files on a POSIX host.
//
// The target is opened for writing at once, as a plain rewrite opens it
// (created if missing, symbolic links followed by the kernel, not cut), so
// every refusal comes before any text. Then:
// - an existing target stays open and untouched until the commit; each
//   block only makes sure that the target will have room for the text so
//   far (the file-size limit, and the disk where it can reserve room). The
//   commit writes the whole new text over the old one, then cuts the file to
//   its length and syncs it: the file keeps its inode, links, mode, owner,
//   attributes and mount, and a drive that refuses every write leaves the
//   old text whole.
// - a target that the open made was made only to see that it can be: it is
//   removed again at once, and the blocks go to an unnamed file in its
//   directory where the file system has them. The commit gives that file
//   the target's name, so that the name holds the whole new text or nothing,
//   however the run ends. Without unnamed files (or where the link is
//   refused) the commit makes the target again and writes the text in it;
//   where the directory does not let the made file go (append-only), the
//   made file is the target and is written in place.
// Nothing else is ever made, so nothing else can be left behind. What runs
// of an earlier build left beside the target (a named temporary file
// ".progonka-<pid>-<n>.tmp" of a run killed at its close) is removed by the
// next complete run once that run is gone.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "base/fixed_text.h"
#include "base/posix/interrupted.h"
#include "dos/dos_error.h"
#include "dos/posix/errno_map.h"
#include "dos/posix/system_calls.h"
#include "dos/textfile.h"
#include "dos/textfile_host.h"

namespace progonka {

const SystemCalls kSystemCalls{
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .close = ::close,
    .fstat = ::fstat,
    .stat = ::stat,
    .lstat = ::lstat,
    .fcntl = [](int fd, int command, int argument) { return ::fcntl(fd, command, argument); },
    .readlink = ::readlink,
    .unlink = ::unlink,
    .unlinkat = ::unlinkat,
    .linkat = ::linkat,
    .write =
        [](int fd, const void* bytes, std::size_t count, off_t offset) {
          return retryInterrupted([&] { return ::pwrite(fd, bytes, count, offset); });
        },
    .fallocate = ::fallocate,
    .ftruncate = ::ftruncate,
    .fsync = ::fsync,
    .getrlimit =
        [](int resource, struct rlimit* limit) {
          return ::getrlimit(static_cast<__rlimit_resource_t>(resource), limit);
        },
    .getdents = ::getdents64,
    .kill = ::kill,
};

SystemCalls systemCalls = kSystemCalls;

namespace {

constexpr int kCreateAttempts = 100;

// The host's side of one open text file. Changed only while every signal is
// held off, so that a discard run from a signal handler finds it whole.
struct HostFile {
  int target = -1;       // the target, open for writing; -1 while it is not
  int staging = -1;      // an unnamed file with the blocks, to become the target
  bool created = false;  // `target` was made by this run: removed by a discard
  dev_t device = 0;      // the made target's, to remove only that file
  ino_t inode = 0;
  std::array<char, kHostPathCapacity> path{};      // the target as named
  std::array<char, kHostPathCapacity> fileName{};  // the file itself, links followed; "" unknown
  // What `target` is known to have room for: the file-size limit, read once
  // (it is the process's own), and the length reserved on the disk so far
  // (a reservation that keeps the file's length is never given back).
  bool limitRead = false;
  rlim_t sizeLimit = RLIM_INFINITY;
  std::size_t reserved = 0;
  bool cannotReserve = false;  // the file system reserves no room for this file
  // The directory held leftovers of runs that are gone when the target was
  // opened: a complete run removes them at its commit.
  bool leftoversFound = false;
};

struct HostFiles {
  std::array<HostFile, kMaxOpenFiles> files{};
  std::array<char, kHostPathCapacity> directory{};     // working room: a directory's path
  alignas(dirent64) std::array<char, 4096> entries{};  // and a directory's entries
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

// Copies a NUL-terminated name into `out`; false (and "") if it does not fit.
bool copyName(std::span<char> out, std::string_view name) {
  if (name.size() >= out.size()) {
    out[0] = '\0';
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    out[i] = name[i];
  }
  out[name.size()] = '\0';
  return true;
}

void closeDescriptor(int& fd) {
  if (fd >= 0) {
    systemCalls.close(fd);
    fd = -1;
  }
}

FixedText<32> procName(int fd) {
  FixedText<32> name;
  name.append("/proc/self/fd/").decimal(static_cast<std::uint64_t>(fd));
  return name;
}

bool sameFile(const char* name, dev_t device, ino_t inode) {
  struct stat status {};
  return systemCalls.lstat(name, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

// Removes the target that this run made, if that file still has its name.
// Async-signal-safe.
bool removeCreated(const HostFile& file) {
  return file.fileName[0] != '\0' && sameFile(file.fileName.data(), file.device, file.inode) &&
         systemCalls.unlink(file.fileName.data()) == 0;
}

// The directory of the file `name` in hostFiles.directory.
const char* directoryOf(std::string_view name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) {
    return ".";
  }
  if (slash == 0) {
    return "/";
  }
  copyName(hostFiles.directory, name.substr(0, slash));
  return hostFiles.directory.data();
}

// Opens the target as a plain rewrite would, but without cutting it. `fd`
// is the open target, `created` whether this open made it.
std::uint16_t openTarget(const char* path, int& fd, struct stat& status, bool& created) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    bool absent = false;
    bool isLink = false;
    if (systemCalls.stat(path, &status) == 0) {
      if (!S_ISREG(status.st_mode)) {
        return dos_error::kAccessDenied;  // a directory, a device or a pipe in the way
      }
    } else if (errno == ENOENT) {
      absent = true;  // nothing there, or a link to nothing
      struct stat link {};
      isLink = systemCalls.lstat(path, &link) == 0 && S_ISLNK(link.st_mode);
    } else {
      return lastError();
    }
    // O_NONBLOCK: a pipe put in place meanwhile must not stop the open.
    const int exclusive = absent && !isLink ? O_EXCL : 0;
    fd = systemCalls.open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | exclusive,
                          0666);
    if (fd < 0) {
      if (errno == EEXIST && exclusive != 0) {
        continue;  // made by someone else meanwhile: look again
      }
      return lastError();
    }
    created = absent;
    std::uint16_t error = 0;
    if (systemCalls.fstat(fd, &status) != 0) {
      error = lastError();
    } else if (!S_ISREG(status.st_mode)) {
      error = dos_error::kAccessDenied;  // put in the way meanwhile
    }
    if (error != 0) {
      closeDescriptor(fd);
      if (exclusive != 0) {
        systemCalls.unlink(path);  // made by this open, under that name
      }
      return error;
    }
    // This open's own file description has no status flag but O_NONBLOCK
    // (the access mode is none of them): clearing them all leaves a plain
    // open's.
    systemCalls.fcntl(fd, F_SETFL, 0);
    return 0;
  }
  return dos_error::kAccessDenied;
}

// The name of the file open on `fd` with every link followed: the kernel's
// name for the descriptor, or, without /proc, `path` when that is the file
// itself and no link. "" when not found.
void findFileName(HostFile& file, int fd, const struct stat& status) {
  auto& name = file.fileName;
  const ssize_t got = systemCalls.readlink(procName(fd).c_str(), name.data(), name.size());
  if (got > 0 && static_cast<std::size_t>(got) < name.size() && name[0] == '/') {
    name[static_cast<std::size_t>(got)] = '\0';
    if (sameFile(name.data(), status.st_dev, status.st_ino)) {
      return;
    }
  }
  struct stat named {};
  if (systemCalls.lstat(file.path.data(), &named) == 0 && !S_ISLNK(named.st_mode) &&
      named.st_dev == status.st_dev && named.st_ino == status.st_ino) {
    copyName(name, file.path.data());
    return;
  }
  name[0] = '\0';
}

// One write of `bytes` at `offset`; a short write is a full disk.
std::uint16_t writeAt(int fd, std::span<const std::uint8_t> bytes, off_t offset) {
  const ssize_t written = systemCalls.write(fd, bytes.data(), bytes.size(), offset);
  if (written < 0) {
    return lastError();
  }
  return static_cast<std::size_t>(written) == bytes.size() ? 0 : dos_error::kDiskFull;
}

// Whether the target of `file` may grow to `size` bytes: within the
// file-size limit, and with the room reserved where the file system can
// (the old text is not touched: its length stays). The room is reserved up
// to `size` exactly, so that a full disk is found by the block that needs
// what is not there.
std::uint16_t roomFor(HostFile& file, std::size_t size) {
  if (!file.limitRead) {
    struct rlimit limit {};
    if (systemCalls.getrlimit(RLIMIT_FSIZE, &limit) == 0) {
      file.limitRead = true;
      file.sizeLimit = limit.rlim_cur;
    }
  }
  if (file.limitRead && file.sizeLimit != RLIM_INFINITY && size > file.sizeLimit) {
    return dos_error::kDiskFull;
  }
  if (size <= file.reserved || file.cannotReserve) {
    return 0;
  }
  if (systemCalls.fallocate(file.target, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
    // No room, or a drive that fails; any other refusal only means that
    // room cannot be reserved here, and the write finds out.
    const int refusal = errno;
    const std::uint16_t error = lastError();
    if (error == dos_error::kDiskFull || refusal == EIO) {
      return error;
    }
    file.cannotReserve = refusal == EOPNOTSUPP || refusal == ENOSYS;
    return 0;
  }
  file.reserved = size;
  return 0;
}

// Writes `text` over the old text of the target of `file`, then cuts it to
// its length and syncs it.
std::uint16_t rewriteInPlace(HostFile& file, std::span<const std::uint8_t> text) {
  const int fd = file.target;
  std::uint16_t error = roomFor(file, text.size());
  if (error == 0 && !text.empty()) {
    error = writeAt(fd, text, 0);
  }
  if (error == 0 && systemCalls.ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
    error = lastError();
  }
  if (error == 0 && systemCalls.fsync(fd) != 0) {
    error = lastError();
  }
  return error;
}

// Opens the target again at the commit, as the first open did, when the
// file that it made has gone meanwhile.
std::uint16_t reopenTarget(HostFile& file) {
  struct stat status {};
  bool created = false;
  const std::uint16_t error = openTarget(file.path.data(), file.target, status, created);
  file.reserved = 0;  // another file: nothing of it reserved yet
  file.cannotReserve = false;
  if (error == 0 && created) {
    file.created = true;
    file.device = status.st_dev;
    file.inode = status.st_ino;
    findFileName(file, file.target, status);
  }
  return error;
}

// Syncs the directory of `name`, so that a name just given is on the disk
// too. Best effort: the text itself is synced already.
void syncDirectoryOf(const char* name) {
  const int directory = systemCalls.open(directoryOf(name), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (directory >= 0) {
    systemCalls.fsync(directory);
    systemCalls.close(directory);
  }
}

// The process number in a leftover's name ".progonka-<pid>-<n>.tmp", or 0
// when `name` is none.
pid_t leftoverProcess(std::string_view name) {
  constexpr std::string_view kPrefix = ".progonka-";
  constexpr std::string_view kSuffix = ".tmp";
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix)) {
    return 0;
  }
  name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size() || dash > 9) {
    return 0;
  }
  pid_t process = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i != dash && (c < '0' || c > '9')) {
      return 0;
    }
    if (i < dash) {
      process = process * 10 + (c - '0');
    }
  }
  return process;
}

// Whether the directory of `name` holds leftovers of runs that are gone (no
// process has their number), removing them when `remove`. A live run's are
// left alone. Best effort.
bool deadLeftovers(const char* name, bool remove) {
  const int directory = systemCalls.open(directoryOf(name), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (directory < 0) {
    return false;
  }
  bool found = false;
  auto& entries = hostFiles.entries;
  for (;;) {
    const ssize_t got = systemCalls.getdents(directory, entries.data(), entries.size());
    if (got <= 0) {
      break;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries.data() + at);
      at += entry->d_reclen;
      const pid_t process = leftoverProcess(entry->d_name);
      if (process > 0 && process != getpid() && systemCalls.kill(process, 0) != 0 &&
          errno == ESRCH) {
        found = true;
        if (remove) {
          systemCalls.unlinkat(directory, entry->d_name, 0);
        }
      }
    }
  }
  systemCalls.close(directory);
  return found;
}

// The name whose directory holds the target.
const char* targetName(const HostFile& file) {
  return file.fileName[0] != '\0' ? file.fileName.data() : file.path.data();
}

// The leftovers found at the open, removed once the run's text is complete.
void removeLeftoversFound(const HostFile& file) {
  if (file.leftoversFound) {
    deadLeftovers(targetName(file), true);
  }
}

// Opens the target of `file` (see hostOpenTarget).
std::uint16_t openHostFile(HostFile& file, const char* path) {
  file = HostFile{};
  if (!copyName(file.path, path)) {
    return dos_error::kPathNotFound;
  }
  struct stat status {};
  int fd = -1;
  bool created = false;
  const std::uint16_t error = openTarget(path, fd, status, created);
  if (error != 0) {
    return error;
  }
  file.target = fd;
  findFileName(file, fd, status);
  if (!created) {
    return 0;
  }
  file.created = true;
  file.device = status.st_dev;
  file.inode = status.st_ino;
  if (file.fileName[0] == '\0') {
    return 0;  // cannot be named to be removed: kept, and written in place
  }
  const int staging =
      systemCalls.open(directoryOf(file.fileName.data()), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  closeDescriptor(file.target);  // closed first: some drives keep a removed open file
  if (removeCreated(file)) {
    file.created = false;
    file.staging = staging;
    return 0;
  }
  // The directory keeps what is made in it: the made file is the target.
  int unused = staging;
  closeDescriptor(unused);
  file.target =
      systemCalls.open(file.fileName.data(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  std::uint16_t reopenError = file.target < 0 ? lastError() : 0;
  struct stat reopened {};
  if (reopenError == 0 && (systemCalls.fstat(file.target, &reopened) != 0 ||
                           reopened.st_dev != file.device || reopened.st_ino != file.inode)) {
    reopenError = dos_error::kAccessDenied;  // another file put in its place meanwhile
  }
  if (reopenError != 0) {
    closeDescriptor(file.target);
    removeCreated(file);
    file = HostFile{};
  }
  return reopenError;
}

}  // namespace

HostNaming hostNaming() {
  return {.separator = '/', .drivesAreHosts = false};
}

std::size_t hostVariable(const char* name, std::span<char> out) {
  const char* value = std::getenv(name);
  out[0] = '\0';
  if (value == nullptr) {
    return 0;
  }
  const std::string_view text{value};
  return copyName(out, text) ? text.size() : out.size();
}

bool hostAppendName(std::span<char> out, std::size_t& length, std::string_view dosBytes) {
  if (length + dosBytes.size() >= out.size()) {
    return false;
  }
  for (const char c : dosBytes) {
    out[length++] = c;
  }
  out[length] = '\0';
  return true;
}

std::uint16_t hostOpenTarget(std::size_t slot, const char* path) {
  const SignalsHeld held;
  HostFile& file = hostFiles.files[slot];
  const std::uint16_t error = openHostFile(file, path);
  if (error == 0) {
    // Looked for now, before the run's last wait, so that its close has
    // nothing to read in the common case of none.
    file.leftoversFound = deadLeftovers(targetName(file), false);
  }
  return error;
}

std::uint16_t hostWriteBlock(std::size_t slot, std::span<const std::uint8_t> bytes,
                             std::size_t offset) {
  HostFile& file = hostFiles.files[slot];
  if (file.staging >= 0) {
    return writeAt(file.staging, bytes, static_cast<off_t>(offset));
  }
  if (file.target >= 0) {
    return roomFor(file, offset + bytes.size());
  }
  return 0;  // nothing to try before the commit
}

std::uint16_t hostCommit(std::size_t slot, std::span<const std::uint8_t> text) {
  const SignalsHeld held;
  HostFile& file = hostFiles.files[slot];
  if (file.staging >= 0) {
    if (systemCalls.fsync(file.staging) != 0) {
      return lastError();
    }
    if (systemCalls.linkat(AT_FDCWD, procName(file.staging).c_str(), AT_FDCWD, file.fileName.data(),
                           AT_SYMLINK_FOLLOW) == 0) {
      file.target = file.staging;
      file.staging = -1;
      syncDirectoryOf(file.fileName.data());
      removeLeftoversFound(file);
      return 0;
    }
    // Not linked in (a file of that name made meanwhile, no /proc, a drive
    // that refuses links): the target is made again and written in place.
    closeDescriptor(file.staging);
  }
  if (file.target < 0) {
    const std::uint16_t error = reopenTarget(file);
    if (error != 0) {
      return error;
    }
  }
  const std::uint16_t error = rewriteInPlace(file, text);
  if (error == 0) {
    // The complete text is the result now, even in a file this run made: a
    // stop before the release leaves it.
    file.created = false;
    removeLeftoversFound(file);
  }
  return error;
}

std::uint16_t hostRelease(std::size_t slot) {
  // No signal held: after the commit a stop's discard only closes what is
  // still open, and each descriptor leaves the slot before it is closed.
  HostFile& file = hostFiles.files[slot];
  std::uint16_t error = 0;
  for (int* fd : {&file.staging, &file.target}) {
    const int open = *fd;
    *fd = -1;
    if (open >= 0 && systemCalls.close(open) != 0 && error == 0) {
      error = lastError();
    }
  }
  file = HostFile{};
  return error;
}

void hostDiscard(std::size_t slot) {
  const SignalsHeld held;
  HostFile& file = hostFiles.files[slot];
  if (file.created) {
    removeCreated(file);
  }
  closeDescriptor(file.staging);
  closeDescriptor(file.target);
  file.created = false;
  file.fileName[0] = '\0';
}

}  // namespace progonka
