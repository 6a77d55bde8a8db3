// Text files on a POSIX host.
//
// The target is opened for writing at once, as a plain rewrite opens it
// (created if missing, symbolic links followed by the kernel, not cut), so
// every refusal comes before any text. Then:
// - an existing target stays open and untouched until the commit; each
//   block only makes sure that the target will have room for the text so
//   far (the file-size limit, and the disk where it can reserve room). The
//   commit keeps a copy of the old bytes that the new text covers, writes
//   the new text over the old one in one write, cuts the file to its length
//   and syncs it; when any step fails it writes the old bytes back and gives
//   the file its old length again. The file keeps its inode, links, mode,
//   owner, attributes and mount.
// - where nothing is there, the blocks go to an unnamed file in the
//   directory where the file system has them: made at the open where the
//   directory is reached without a link and the name is no dangling link
//   (it needs what a create of the name needs), else after a create of the
//   name, made only to see that it can be and removed again at once. The
//   commit gives that file the target's name, so that the name holds the
//   whole new text or nothing, however the run ends. Without unnamed files
//   (or where the name has been taken meanwhile) the commit makes the
//   target again, or finds the file another run made, and writes the text
//   as above; a file the commit made whose text fails is removed again, if
//   it is still the same file in the state this run left it. Where the
//   directory does not let the made file go (append-only), the made file is
//   the target and is written in place.
// Each commit holds the file's lock (an open file description lock) while it
// writes, so that two runs at once never mix their texts. Nothing else is
// ever made, so nothing can be left behind.
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <time.h>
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
#include "dos/byte_path.h"
#include "dos/dos_error.h"
#include "dos/host.h"
#include "dos/posix/errno_map.h"
#include "dos/posix/system_calls.h"
#include "dos/textfile.h"

namespace progonka {

const SystemCalls kSystemCalls{
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .openDirect =
        [](const char* path, int flags, mode_t mode) {
#ifdef SYS_openat2
          open_how how{};
          how.flags = static_cast<unsigned int>(flags);
#ifdef O_LARGEFILE
          how.flags |= static_cast<unsigned int>(O_LARGEFILE);  // as open gives it
#endif
          how.mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
          how.resolve = RESOLVE_NO_SYMLINKS;
          return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
#else
          static_cast<void>(path);
          static_cast<void>(flags);
          static_cast<void>(mode);
          errno = ENOSYS;
          return -1;
#endif
        },
    .close = ::close,
    .fstat = ::fstat,
    .stat = ::stat,
    .lstat = ::lstat,
    .fcntl = [](int fd, int command, int argument) { return ::fcntl(fd, command, argument); },
    .lock = [](int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); },
    .readlink = ::readlink,
    .unlink = ::unlink,
    .linkat = ::linkat,
    .read =
        [](int fd, void* bytes, std::size_t count, off_t offset) {
          return retryInterrupted([&] { return ::pread(fd, bytes, count, offset); });
        },
    .write =
        [](int fd, const void* bytes, std::size_t count, off_t offset) {
          return retryInterrupted([&] { return ::pwrite(fd, bytes, count, offset); });
        },
    .fallocate = ::fallocate,
    .ftruncate = ::ftruncate,
    .fsync = ::fsync,
    .fstatvfs = ::fstatvfs,
    .getrlimit =
        [](int resource, struct rlimit* limit) {
          return ::getrlimit(static_cast<__rlimit_resource_t>(resource), limit);
        },
};

SystemCalls systemCalls = kSystemCalls;

namespace {

constexpr int kCreateAttempts = 100;

// How the target is opened again for reading.
constexpr int kReading = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The smallest block in which a file system gives a file room: a sector.
constexpr std::size_t kSmallestBlock = 512;

// How long a commit waits for another run's commit of the same file to end:
// tries, each after a pause.
constexpr int kLockAttempts = 300;
constexpr long kLockPauseNanoseconds = 10'000'000;

// A file as this run last left it: another file, or the same one written by
// someone else since, differs in one of these.
struct FileState {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
};

// The host's side of one open text file: what it knows of the file, then
// its names. Changed only while every signal is held off, so that a discard
// run from a signal handler finds it whole.
struct HostFileFacts {
  int target = -1;       // the target, open for writing; -1 while it is not
  int staging = -1;      // an unnamed file with the blocks, to become the target
  bool created = false;  // `target` was made by this run and holds no complete text
  bool direct = false;   // `fileName` was reached without a symbolic link
  dev_t device = 0;      // the file open on `target` (which it stays while open)
  ino_t inode = 0;
  FileState made{};  // the made target as this run left it
  // What `target` is known to have room for: the file-size limit, read once
  // (it is the process's own), and the length reserved on the disk so far
  // (a reservation that keeps the file's length is never given back).
  bool limitRead = false;
  rlim_t sizeLimit = RLIM_INFINITY;
  std::size_t reserved = 0;
  bool cannotReserve = false;  // the file system reserves no room for this file
};

struct HostFile : HostFileFacts {
  std::array<char, kHostPathCapacity> path{};      // the target as named
  std::array<char, kHostPathCapacity> fileName{};  // the file itself, links followed; "" unknown
};

struct HostFiles {
  std::array<HostFile, kMaxOpenFiles> files{};
  std::array<char, kHostPathCapacity> directory{};  // working room: a directory's path
  // The old bytes that a commit writes over, to be written back if it fails.
  std::array<std::uint8_t, kStagingCapacity> oldBytes{};
};

HostFiles hostFiles;

// Holds off every signal but the faults (which cannot wait) from hold() (at
// once, unless made `later`) for as long as it lives.
class SignalsHeld {
 public:
  enum class From : std::uint8_t { now, later };
  explicit SignalsHeld(From from = From::now) {
    if (from == From::now) {
      hold();
    }
  }
  void hold() {
    if (held_) {
      return;
    }
    sigset_t held;
    sigfillset(&held);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) {
      sigdelset(&held, fault);
    }
    sigprocmask(SIG_BLOCK, &held, &previous_);
    held_ = true;
  }
  ~SignalsHeld() {
    if (held_) {
      sigprocmask(SIG_SETMASK, &previous_, nullptr);
    }
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  bool held_ = false;
  sigset_t previous_{};
};

// Gives `file` the state of a free slot, as HostFile{}, without writing
// (and so touching the pages of) the names' unused bytes.
void clearFile(HostFile& file) {
  static_cast<HostFileFacts&>(file) = HostFileFacts{};
  file.path[0] = '\0';
  file.fileName[0] = '\0';
}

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

FileState stateOf(const struct stat& status) {
  return {.device = status.st_dev,
          .inode = status.st_ino,
          .size = status.st_size,
          .modified = status.st_mtim,
          .changed = status.st_ctim};
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameState(const FileState& a, const FileState& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         sameTime(a.modified, b.modified) && sameTime(a.changed, b.changed);
}

// The name of the target: the file itself when known, else as named.
const char* targetName(const HostFile& file) {
  return file.fileName[0] != '\0' ? file.fileName.data() : file.path.data();
}

// Closes the target that this run made and removes it, if its name still
// gives that file in the state this run left it: never a file that another
// run has made or written since. The file is closed first, as some drives
// (FUSE) keep a removed open file under a hidden name. `madeKnown`: `made`
// is already the state of the open target (nothing written since its
// status was read). Whether the name was removed. Async-signal-safe.
bool removeMade(HostFile& file, bool madeKnown = false) {
  struct stat status {};
  if (!madeKnown && file.target >= 0 && systemCalls.fstat(file.target, &status) == 0) {
    file.made = stateOf(status);
  }
  closeDescriptor(file.target);
  struct stat named {};
  const bool removed = file.created && file.fileName[0] != '\0' &&
                       systemCalls.lstat(file.fileName.data(), &named) == 0 &&
                       sameState(stateOf(named), file.made) &&
                       systemCalls.unlink(file.fileName.data()) == 0;
  file.created = false;
  return removed;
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

// Whether `path`, once it is known to hold no symbolic link, is the name
// the kernel gives the file it opens: absolute, without empty, "." or ".."
// parts.
bool plainAbsolute(std::string_view path) {
  if (path.empty() || path.front() != '/') {
    return false;
  }
  std::size_t start = 1;
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string_view part{path.data() + start, i - start};
      if (part.empty() || part == "." || part == "..") {
        return false;
      }
      start = i + 1;
    }
  }
  return true;
}

// The target open on `fd` as the open left it: `created` whether this open
// made it, `direct` whether its path held no symbolic link, so that the path
// is the file's own name; `unnamed` whether `fd` is instead an unnamed file
// in the directory of a name with nothing there (see openTarget), and
// `unnamedRefused` whether the drive said that it makes none.
struct OpenedTarget {
  bool created = false;
  bool direct = false;
  bool unnamed = false;
  bool unnamedRefused = false;
};

// This open's own file description has no status flag but O_NONBLOCK (the
// access mode is none of them): clearing them all leaves a plain open's.
void plainStatusFlags(int fd) {
  systemCalls.fcntl(fd, F_SETFL, 0);
}

// Opens the target as a plain rewrite would, but without cutting it, with
// O_NONBLOCK (see plainStatusFlags). `fd` is the open target. Signals are
// held from before an open that may make the file: a stop must find it to
// remove it; an open of a file that is there, or of an unnamed one, leaves
// nothing that a stop must undo.
// With `mayStage`, a name with nothing there (not even a link) in a
// directory reached without a link gets an unnamed file in that directory
// instead, where the drive makes one: made with the same permission in the
// same directory as the file, it tells the refusals of a create, and makes
// no name that a stop would have to remove.
std::uint16_t openTarget(const char* path, int& fd, struct stat& status, OpenedTarget& opened,
                         SignalsHeld& held, bool mayStage) {
  const bool plain = plainAbsolute(path);
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    bool absent = false;
    // The name itself first: only a link needs its file looked at too.
    int found = systemCalls.lstat(path, &status);
    const bool isLink = found == 0 && S_ISLNK(status.st_mode);
    if (isLink) {
      found = systemCalls.stat(path, &status);
    }
    if (found == 0) {
      if (!S_ISREG(status.st_mode)) {
        return dos_error::kAccessDenied;  // a directory, a device or a pipe in the way
      }
    } else if (errno == ENOENT) {
      absent = true;  // nothing there, or a link to nothing
    } else {
      return lastError();
    }
    if (absent && !isLink && plain && mayStage && !opened.unnamedRefused) {
      fd = systemCalls.openDirect(directoryOf(path), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
      if (fd >= 0) {
        opened.unnamed = true;
        opened.direct = true;
        return 0;
      }
      // A refusal is left to the create, which tells what it is (a link on
      // the way, to the plain open and its name).
      opened.unnamedRefused = errno == EOPNOTSUPP;  // a drive without unnamed files
    }
    if (absent) {
      held.hold();
    }
    // O_NONBLOCK: a pipe put in place meanwhile must not stop the open.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // Where nothing is there, only this open makes the file (O_EXCL); where a
    // link to nothing is, the open follows it and makes the file it names.
    int exclusive = absent ? O_EXCL : 0;
    // A path without links is opened as one (one call that tells the
    // file's own name); any refusal there is left to the plain open.
    opened.direct = plain;
    fd = plain ? systemCalls.openDirect(path, flags | exclusive, 0666) : -1;
    if (fd < 0) {
      opened.direct = false;
      fd = systemCalls.open(path, flags | exclusive, 0666);
    }
    if (fd < 0 && errno == EEXIST && exclusive != 0) {
      struct stat link {};
      if (systemCalls.lstat(path, &link) != 0 || !S_ISLNK(link.st_mode)) {
        continue;  // made by someone else meanwhile: look again
      }
      exclusive = 0;
      fd = systemCalls.open(path, flags, 0666);
    }
    if (fd < 0) {
      return lastError();
    }
    opened.created = absent;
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
    return 0;
  }
  return dos_error::kAccessDenied;
}

// The name of the file open on `fd` with every link followed: its path
// where the open met no link on it (`direct`), else the kernel's name for
// the descriptor, or, without /proc, `path` when that is the file itself
// and no link. "" when not found.
void findFileName(HostFile& file, int fd, const struct stat& status, bool direct) {
  auto& name = file.fileName;
  if (direct) {
    copyName(name, file.path.data());
    return;
  }
  const ssize_t got = systemCalls.readlink(procName(fd).c_str(), name.data(), name.size());
  if (got > 0 && static_cast<std::size_t>(got) < name.size() && name[0] == '/') {
    name[static_cast<std::size_t>(got)] = '\0';
    struct stat named {};
    if (systemCalls.lstat(name.data(), &named) == 0 && named.st_dev == status.st_dev &&
        named.st_ino == status.st_ino) {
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

// Writes all of `bytes` at `offset`: a short write is followed by another
// for the rest, and one that stores nothing is a full disk.
std::uint16_t writeAt(int fd, std::span<const std::uint8_t> bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = systemCalls.write(fd, bytes.data(), bytes.size(), offset);
    if (written < 0) {
      // A FAT drive's FUSE driver (fusefat) refuses a write that finds no
      // room with EPERM: on a drive with no free block that is a full disk.
      const int refusal = errno;
      struct statvfs drive {};
      if ((refusal == EPERM || refusal == EACCES) && systemCalls.fstatvfs(fd, &drive) == 0 &&
          drive.f_bavail == 0) {
        return dos_error::kDiskFull;
      }
      errno = refusal;
      return lastError();
    }
    if (written == 0) {
      return dos_error::kDiskFull;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += written;
  }
  return 0;
}

// Reads the file's first `bytes.size()` bytes: 0, or the error (a file that
// ends before them has changed meanwhile: a general failure).
std::uint16_t readStart(int fd, std::span<std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got =
        systemCalls.read(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0) {
      return lastError();
    }
    if (got == 0) {
      return dos_error::kGeneralFailure;
    }
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

// The target open on `fd` opened again for reading, never through `fd`
// itself (a FAT drive's FUSE driver, fusefat, writes where its own handle
// last read, whatever the offset): by its own name where that was reached
// without a link (and still is), else by its descriptor's name, or its own
// name; either only where it gives the same file. `open` is the status of
// `fd`. -1 when it cannot be read.
int openForReading(const HostFile& file, int fd, const struct stat& open) {
  const auto sameFile = [&open](int& reader) {
    struct stat read {};
    if (reader >= 0 && (systemCalls.fstat(reader, &read) != 0 || open.st_dev != read.st_dev ||
                        open.st_ino != read.st_ino)) {
      closeDescriptor(reader);
    }
    return reader >= 0;
  };
  int reader = file.direct ? systemCalls.openDirect(file.fileName.data(), kReading, 0) : -1;
  if (sameFile(reader)) {
    return reader;
  }
  reader = systemCalls.open(procName(fd).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (reader < 0) {
    reader = systemCalls.open(targetName(file), kReading, 0);
  }
  sameFile(reader);
  return reader;
}

// Whether the target of `file` may grow to `size` bytes: within the
// file-size limit, and with the room reserved where the file system can
// (the old text is not touched: its length stays). The room is reserved up
// to `size` exactly, so that a full disk is found by the block that needs
// what is not there; a file system reserves whole blocks of its own, never
// less than kSmallestBlock, so a reservation holds up to the next multiple
// of that too, and a block that ends there needs no call of its own.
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
  file.reserved = (size + kSmallestBlock - 1) / kSmallestBlock * kSmallestBlock;
  return 0;
}

// Takes the lock of the whole file open on `fd`, waiting a while for another
// run's commit to end. A drive without locks is written unlocked.
std::uint16_t lockWhole(int fd) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (systemCalls.lock(fd, F_OFD_SETLK, &lock) == 0) {
      return 0;
    }
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
      return 0;  // no locks here (ENOLCK, EINVAL, EOPNOTSUPP ...)
    }
    const timespec pause{0, kLockPauseNanoseconds};
    nanosleep(&pause, nullptr);
  }
  return dos_error::kAccessDenied;  // in use by another run all that time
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

// Writes `text` into the empty file that the commit made, syncs it and the
// directory. On a failure the file is removed again.
std::uint16_t rewriteInPlace(HostFile& file, std::span<const std::uint8_t> text);

std::uint16_t writeMadeFile(HostFile& file, std::span<const std::uint8_t> text) {
  std::uint16_t error = lockWhole(file.target);
  struct stat status {};
  if (error == 0 && systemCalls.fstat(file.target, &status) == 0 &&
      !sameState(stateOf(status), file.made)) {
    // Another run has found the made file and written its text first: that
    // text is the old one now.
    file.created = false;
    return rewriteInPlace(file, text);
  }
  if (error == 0) {
    error = roomFor(file, text.size());
  }
  if (error == 0) {
    error = writeAt(file.target, text, 0);
  }
  if (error == 0 && systemCalls.fsync(file.target) != 0) {
    error = lastError();
  }
  if (error != 0) {
    removeMade(file);
    return error;
  }
  file.created = false;
  syncDirectoryOf(targetName(file));
  return 0;
}

// The old text's first `count` bytes (those in hostFiles.oldBytes) and its
// length `length` put back; false when the drive refuses that too.
bool restoreOld(int fd, std::size_t count, off_t length) {
  struct stat status {};
  if (writeAt(fd, {hostFiles.oldBytes.data(), count}, 0) != 0 ||
      systemCalls.fstat(fd, &status) != 0) {
    return false;
  }
  if (status.st_size != length && systemCalls.ftruncate(fd, length) != 0) {
    return false;
  }
  systemCalls.fsync(fd);
  return true;
}

// Writes `text` over the old text of the target of `file` (see the head of
// this file), its lock taken: `status` is its status since, `reader` the
// file open for reading (closed here), -1 where it cannot be read. On a
// failure the old text is put back.
std::uint16_t overwrite(HostFile& file, std::span<const std::uint8_t> text,
                        const struct stat& status, int reader) {
  const int fd = file.target;
  std::uint16_t error = 0;
  const off_t oldLength = status.st_size;
  const auto length = static_cast<off_t>(text.size());
  // The old bytes that the new text covers; more of them where the copy has
  // room, so that a longer old text can be given back after the cut too.
  std::size_t kept = hostFiles.oldBytes.size();
  if (static_cast<off_t>(kept) > oldLength) {
    kept = static_cast<std::size_t>(oldLength);
  }
  if (reader >= 0) {
    error = readStart(reader, {hostFiles.oldBytes.data(), kept});
    systemCalls.close(reader);
    if (error != 0) {
      return error;
    }
  } else {
    kept = 0;  // a file that may be written but not read: written as it is
  }
  // An old text longer than the copy cannot be given back once it is cut.
  const bool restorable = static_cast<off_t>(kept) == oldLength;
  const bool copied = reader >= 0;
  error = roomFor(file, text.size());
  if (error == 0 && !text.empty()) {
    error = writeAt(fd, text, 0);
  }
  if (error == 0 && oldLength > length) {
    // A longer old text is cut only once the new one is on the disk, where
    // the copy does not hold all of what the cut takes.
    if (!restorable && systemCalls.fsync(fd) != 0) {
      error = lastError();
    }
    if (error == 0 && systemCalls.ftruncate(fd, length) != 0) {
      error = lastError();
    }
  }
  const bool cut = oldLength > length && error == 0;
  if (error == 0 && systemCalls.fsync(fd) != 0) {
    error = lastError();
    if (cut && !restorable) {
      return error;  // the new text is whole, but not known to be on the disk
    }
  }
  if (error != 0 && copied) {
    restoreOld(fd, kept, oldLength);
  }
  return error;
}

// Takes the lock of the target of `file`, then writes `text` over its old
// text (overwrite).
std::uint16_t rewriteInPlace(HostFile& file, std::span<const std::uint8_t> text) {
  const int fd = file.target;
  const std::uint16_t error = lockWhole(fd);
  if (error != 0) {
    return error;
  }
  struct stat status {};
  if (systemCalls.fstat(fd, &status) != 0) {
    return lastError();
  }
  return overwrite(file, text, status, openForReading(file, fd, status));
}

// Whether the target's name still gives the file open on `target`, asked
// once its lock is taken: `status` is then that file's status, and
// `reader` that file open for reading (-1 where it cannot be). A name that
// the open reached without a link is opened for reading as the check
// itself: the reader's status tells both that it is the same file and its
// length, the two calls the copy of the old text needs in any case.
bool nameGives(const HostFile& file, struct stat& status, int& reader) {
  reader = -1;
  if (file.direct) {
    reader = systemCalls.openDirect(file.fileName.data(), kReading, 0);
    if (reader >= 0 && systemCalls.fstat(reader, &status) == 0) {
      if (status.st_dev == file.device && status.st_ino == file.inode) {
        return true;
      }
      closeDescriptor(reader);
      return false;  // another file of that name now
    }
    const int refusal = errno;
    closeDescriptor(reader);
    if (refusal == ENOENT) {
      return false;  // removed meanwhile
    }
    // Not to be read (or a link in its place): asked as below.
  }
  struct stat named {};
  if (systemCalls.fstat(file.target, &status) != 0 ||
      systemCalls.stat(targetName(file), &named) != 0 || status.st_dev != named.st_dev ||
      status.st_ino != named.st_ino) {
    return false;
  }
  reader = openForReading(file, file.target, status);
  return true;
}

// Gives the unnamed file open on `fd` the name `name`: through the
// descriptor itself where the kernel lets this process (AT_EMPTY_PATH),
// else through the descriptor's name in /proc. 0, or -1 and errno.
int linkUnnamed(int fd, const char* name) {
  if (systemCalls.linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) {
    return 0;
  }
  if (errno == EEXIST) {
    return -1;  // the name taken meanwhile: so it is by either way
  }
  return systemCalls.linkat(AT_FDCWD, procName(fd).c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
}

// Opens the target again at the commit: the file that the open made has
// gone meanwhile, or the name gives another file now.
std::uint16_t reopenTarget(HostFile& file, SignalsHeld& held) {
  struct stat status {};
  OpenedTarget opened;
  const std::uint16_t error =
      openTarget(file.path.data(), file.target, status, opened, held, false);
  file.reserved = 0;  // another file: nothing of it reserved yet
  file.cannotReserve = false;
  if (error == 0) {
    plainStatusFlags(file.target);
    findFileName(file, file.target, status, opened.direct);
    file.created = opened.created;
    file.direct = opened.direct;
    file.device = status.st_dev;
    file.inode = status.st_ino;
    file.made = stateOf(status);
  }
  return error;
}

// Opens the target of `file` (see hostOpenTarget).
std::uint16_t openHostFile(HostFile& file, const char* path, SignalsHeld& held) {
  clearFile(file);
  if (!copyName(file.path, path)) {
    return dos_error::kPathNotFound;
  }
  struct stat status {};
  int fd = -1;
  OpenedTarget opened;
  const std::uint16_t error = openTarget(path, fd, status, opened, held, true);
  if (error != 0) {
    return error;
  }
  if (opened.unnamed) {
    file.staging = fd;
    file.direct = true;
    copyName(file.fileName, path);
    return 0;
  }
  file.target = fd;
  file.direct = opened.direct;
  file.device = status.st_dev;
  file.inode = status.st_ino;
  file.made = stateOf(status);
  findFileName(file, fd, status, opened.direct);
  if (!opened.created) {
    plainStatusFlags(fd);
    return 0;
  }
  file.created = true;
  if (file.fileName[0] == '\0') {
    plainStatusFlags(fd);
    return 0;  // cannot be named to be removed: kept, and written in place
  }
  const int staging = opened.unnamedRefused
                          ? -1
                          : systemCalls.open(directoryOf(file.fileName.data()),
                                             O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  struct stat named {};
  if (removeMade(file, true) || systemCalls.lstat(file.fileName.data(), &named) != 0 ||
      named.st_dev != file.made.device || named.st_ino != file.made.inode) {
    file.staging = staging;
    return 0;
  }
  // The directory keeps what is made in it: the made file is the target.
  int unused = staging;
  closeDescriptor(unused);
  file.created = true;
  file.target =
      systemCalls.open(file.fileName.data(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  std::uint16_t reopenError = file.target < 0 ? lastError() : 0;
  if (reopenError == 0) {
    plainStatusFlags(file.target);
  }
  struct stat reopened {};
  if (reopenError == 0 && (systemCalls.fstat(file.target, &reopened) != 0 ||
                           !sameState(stateOf(reopened), file.made))) {
    reopenError = dos_error::kAccessDenied;  // another file put in its place meanwhile
  }
  if (reopenError != 0) {
    closeDescriptor(file.target);
    clearFile(file);
  }
  return reopenError;
}

}  // namespace

bool hostPath(const DosName& name, HostPath& out) {
  return bytePath(driveDirectory(name.drive), name.below, out, [](char) { return true; });
}

std::uint16_t hostOpenTarget(std::size_t slot, const HostChar* path) {
  SignalsHeld held(SignalsHeld::From::later);
  return openHostFile(hostFiles.files[slot], path, held);
}

std::uint16_t hostWriteBlock(std::size_t slot, const std::uint8_t* data, std::size_t length,
                             std::size_t offset) {
  const std::span<const std::uint8_t> bytes{data, length};
  HostFile& file = hostFiles.files[slot];
  if (file.staging >= 0) {
    return writeAt(file.staging, bytes, static_cast<off_t>(offset));
  }
  if (file.target >= 0) {
    return roomFor(file, offset + bytes.size());
  }
  return 0;  // nothing to try before the commit
}

std::uint16_t hostCommit(std::size_t slot, const std::uint8_t* data, std::size_t length) {
  const std::span<const std::uint8_t> text{data, length};
  SignalsHeld held;
  HostFile& file = hostFiles.files[slot];
  if (file.staging >= 0) {
    if (systemCalls.fsync(file.staging) != 0) {
      return lastError();
    }
    if (linkUnnamed(file.staging, file.fileName.data()) == 0) {
      file.target = file.staging;
      file.staging = -1;
      syncDirectoryOf(file.fileName.data());
      return 0;
    }
    // Not linked in (a file of that name made meanwhile, no /proc, a drive
    // that refuses links): the target is made again, or the file now there
    // written, as below.
    closeDescriptor(file.staging);
  }
  if (file.target >= 0 && !file.created) {
    // The file the open found: locked first, so that one status tells
    // whether the name still gives it and its length since.
    const std::uint16_t error = lockWhole(file.target);
    if (error != 0) {
      return error;
    }
    struct stat status {};
    int reader = -1;
    if (nameGives(file, status, reader)) {
      return overwrite(file, text, status, reader);
    }
    closeDescriptor(file.target);  // renamed or removed meanwhile: the name is what counts
  }
  if (file.target < 0) {
    const std::uint16_t error = reopenTarget(file, held);
    if (error != 0) {
      return error;
    }
  }
  return file.created ? writeMadeFile(file, text) : rewriteInPlace(file, text);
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
  clearFile(file);
  return error;
}

void hostDiscard(std::size_t slot) {
  const SignalsHeld held;
  HostFile& file = hostFiles.files[slot];
  if (file.created) {
    removeMade(file);
  }
  closeDescriptor(file.staging);
  closeDescriptor(file.target);
  file.created = false;
  file.fileName[0] = '\0';
}

}  // namespace progonka
