// Text files on Windows. The DOS name is the Windows path itself (a drive
// named by PROGONKA_DRIVE_X is that directory instead).
//
// The target is opened at once as a plain rewrite would open it, so that
// every refusal (a missing directory or drive, a directory in the way, a
// read-only file, a file another program holds) is reported before any line
// is written, and stays open until the close. An existing target keeps its
// old text until the commit, which keeps a copy of the old bytes that the
// new text covers, writes the whole new text over them and cuts the file to
// length, and writes the old bytes back with the old length when a step
// fails: the file keeps its attributes, creation time, security, streams
// and every name. A target that the open made gets the blocks as
// they come and is marked to be deleted when its handle closes until the
// commit has filled it, so that however the process ends (killed from
// outside included) no part-written file of its making stays. No other file
// is made.
#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "dos/dos_error.h"
#include "dos/host.h"
#include "dos/textfile.h"

namespace progonka {

namespace {

using namespace dos_error;

// The host's side of one open text file. The handle is read by a discard
// from the handler of a console event too, on a thread of its own.
struct HostFile {
  std::atomic<HANDLE> target{INVALID_HANDLE_VALUE};
  bool created = false;  // made by this open: marked to be deleted until the commit
};

struct HostFiles {
  std::array<HostFile, kMaxOpenFiles> files{};
  // The old bytes that a commit writes over, to be written back if it fails.
  std::array<std::uint8_t, kStagingCapacity> oldBytes{};
};
HostFiles hostFiles;

// The DOS number of a Win32 error: the numbers 2 to 5 are DOS's own; the
// others by their cause.
std::uint16_t dosErrorFromWin32(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME:
      return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DELETE_PENDING:
    case ERROR_USER_MAPPED_FILE:
      return kAccessDenied;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return kDiskFull;
    case ERROR_WRITE_PROTECT:
      return kWriteProtected;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
      return kDriveNotReady;
    default:
      return kGeneralFailure;
  }
}

// Marks an open file to be deleted when its last handle closes, or keeps it.
bool markForDeletion(HANDLE handle, bool deleteIt) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleteIt ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

std::uint16_t lastError() {
  return dosErrorFromWin32(GetLastError());
}

// Opens the target `path` as a plain rewrite would, so that
// every refusal comes now: a read-only file is refused as Windows refuses
// it. An existing file is opened for writing alone, sharing reads and
// writes as a rewrite does; a file this open creates gets DELETE access too
// and is marked to be deleted until the commit has filled it.
HANDLE openTarget(const wchar_t* path, bool& created, DWORD& error) {
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  created = false;
  const DWORD nameAttributes = GetFileAttributesW(path);
  if (nameAttributes != INVALID_FILE_ATTRIBUTES &&
      (nameAttributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (nameAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  constexpr int kAttempts = 4;  // the file may come and go meanwhile
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    HANDLE target = CreateFileW(path, GENERIC_WRITE, kShare, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    if (target != INVALID_HANDLE_VALUE || error != ERROR_FILE_NOT_FOUND) {
      return target;
    }
    target = CreateFileW(path, GENERIC_WRITE | DELETE, kShare, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    if (target != INVALID_HANDLE_VALUE) {
      created = true;
      if (!markForDeletion(target, true)) {
        error = GetLastError();
        CloseHandle(target);
        DeleteFileW(path);
        return INVALID_HANDLE_VALUE;
      }
      return target;
    }
    if (error == ERROR_FILE_NOT_FOUND) {
      // A new file's name cannot be missing, only the place for it: a
      // drive that does not exist, or a link to nothing.
      error = ERROR_PATH_NOT_FOUND;
    }
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return INVALID_HANDLE_VALUE;
    }
  }
  return INVALID_HANDLE_VALUE;
}

// Writes all of `bytes` at `offset`: a short write is followed by another
// for the rest, and one that stores nothing is a full disk.
std::uint16_t writeAt(HANDLE handle, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(offset);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    if (WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &place) == 0) {
      return lastError();
    }
    if (written == 0) {
      return kDiskFull;
    }
    bytes = bytes.subspan(written);
    offset += written;
  }
  return 0;
}

// Gives the file open on `handle` the length `length`.
bool setLength(HANDLE handle, std::uint64_t length) {
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(length);
  return SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle) != 0;
}

// The first `bytes.size()` bytes of the file open on `handle`, read through
// a handle of their own that may read; false when the file cannot be read.
bool readStart(HANDLE handle, std::span<std::uint8_t> bytes) {
  const HANDLE reader =
      ReOpenFile(handle, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (reader == INVALID_HANDLE_VALUE) {
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(done);
    DWORD got = 0;
    if (ReadFile(reader, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got,
                 &place) == 0 ||
        got == 0) {
      break;
    }
    done += got;
  }
  CloseHandle(reader);
  return done == bytes.size();
}

// Makes sure that the file open on `handle` has room to grow to `size`
// bytes, reserving it while the old text is still whole (its length stays).
// Only a full disk is an error: elsewhere the write finds out.
std::uint16_t roomFor(HANDLE handle, std::size_t size) {
  LARGE_INTEGER length{};
  if (GetFileSizeEx(handle, &length) == 0 || static_cast<std::uint64_t>(length.QuadPart) >= size) {
    return 0;  // never less than the file's length, which would cut it
  }
  FILE_ALLOCATION_INFO room{};
  room.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (SetFileInformationByHandle(handle, FileAllocationInfo, &room, sizeof room) == 0) {
    const std::uint16_t error = lastError();
    return error == kDiskFull ? error : 0;
  }
  return 0;
}

}  // namespace

bool hostPath(const DosName& name, HostPath& out) {
  std::size_t length = 0;
  out[0] = L'\0';
  std::string_view rest = name.whole;
  if (name.drive != '\0') {
    std::array<wchar_t, 32> variable{};
    std::size_t i = 0;
    for (const char c : kDriveVariablePrefix) {
      variable[i++] = static_cast<wchar_t>(c);
    }
    variable[i] = static_cast<wchar_t>(name.drive);
    const wchar_t* value = _wgetenv(variable.data());
    if (value != nullptr && value[0] != L'\0') {
      const std::size_t count = wcslen(value);
      if (count + 1 >= out.size()) {
        return false;
      }
      wmemcpy(out.data(), value, count);
      length = count;
      if (out[length - 1] != L'\\' && out[length - 1] != L'/') {
        out[length++] = L'\\';
      }
      out[length] = L'\0';
      rest = name.below;
    }
  }
  if (rest.empty()) {
    return true;
  }
  // The bytes are code page 866 characters; a system without that code page
  // takes them as its own OEM characters. Backslashes stay what they are.
  const int room = static_cast<int>(out.size() - length - 1);
  const int count = static_cast<int>(rest.size());
  int got = MultiByteToWideChar(866, 0, rest.data(), count, out.data() + length, room);
  if (got <= 0) {
    got = MultiByteToWideChar(CP_OEMCP, 0, rest.data(), count, out.data() + length, room);
  }
  if (got <= 0) {
    out[0] = L'\0';
    return false;
  }
  out[length + static_cast<std::size_t>(got)] = L'\0';
  return true;
}

std::uint16_t hostOpenTarget(std::size_t slot, const HostPath& path) {
  HostFile& file = hostFiles.files[slot];
  bool created = false;
  DWORD error = ERROR_SUCCESS;
  const HANDLE target = openTarget(path.data(), created, error);
  if (target == INVALID_HANDLE_VALUE) {
    return dosErrorFromWin32(error);
  }
  file.created = created;
  file.target.store(target);
  return 0;
}

std::uint16_t hostWriteBlock(std::size_t slot, std::span<const std::uint8_t> bytes,
                             std::size_t offset) {
  const HostFile& file = hostFiles.files[slot];
  // A file of this run's making takes the blocks as they come; an old one
  // keeps its text until the commit, with room reserved for the new one.
  const HANDLE target = file.target.load();
  return file.created ? writeAt(target, bytes, offset) : roomFor(target, offset + bytes.size());
}

std::uint16_t hostCommit(std::size_t slot, std::span<const std::uint8_t> text) {
  HostFile& file = hostFiles.files[slot];
  const HANDLE target = file.target.load();
  LARGE_INTEGER size{};
  if (GetFileSizeEx(target, &size) == 0) {
    return lastError();
  }
  // A file of this run's making holds the blocks already and goes with its
  // handle on a failure; an old text is kept as far as the new one covers
  // it (all of it, where the copy has room), written over, and on a failure
  // written back with its old length.
  const auto oldLength = static_cast<std::uint64_t>(size.QuadPart);
  std::size_t kept = 0;
  bool copied = file.created;
  if (!file.created) {
    kept = oldLength < hostFiles.oldBytes.size() ? static_cast<std::size_t>(oldLength)
                                                 : hostFiles.oldBytes.size();
    copied = readStart(target, {hostFiles.oldBytes.data(), kept});
  }
  const bool restorable = copied && kept == oldLength;
  std::uint16_t error = roomFor(target, text.size());
  if (error == 0 && !text.empty()) {
    error = writeAt(target, text, 0);
  }
  if (error == 0 && oldLength > text.size()) {
    // A longer old text is cut only once the new one is on the disk, where
    // the copy does not hold all of what the cut takes.
    if (!restorable && FlushFileBuffers(target) == 0) {
      error = lastError();
    }
    if (error == 0 && !setLength(target, text.size())) {
      error = lastError();
    }
  }
  const bool cut = error == 0 && oldLength > text.size();
  if (error == 0 && FlushFileBuffers(target) == 0) {
    error = lastError();
    if (cut && !restorable) {
      return error;  // the new text is whole, but not known to be on the disk
    }
  }
  if (error != 0) {
    if (copied && !file.created && writeAt(target, {hostFiles.oldBytes.data(), kept}, 0) == 0 &&
        setLength(target, oldLength)) {
      FlushFileBuffers(target);
    }
    return error;
  }
  if (file.created) {
    if (!markForDeletion(target, false)) {
      return lastError();
    }
    file.created = false;
  }
  return 0;
}

std::uint16_t hostRelease(std::size_t slot) {
  HostFile& file = hostFiles.files[slot];
  const HANDLE target = file.target.exchange(INVALID_HANDLE_VALUE);
  file.created = false;
  if (target != INVALID_HANDLE_VALUE && CloseHandle(target) == 0) {
    return lastError();
  }
  return 0;
}

void hostDiscard(std::size_t slot) {
  // A file this run made is marked to be deleted: closing the handle
  // removes it.
  HostFile& file = hostFiles.files[slot];
  const HANDLE target = file.target.exchange(INVALID_HANDLE_VALUE);
  if (target != INVALID_HANDLE_VALUE) {
    CloseHandle(target);
  }
}

}  // namespace progonka
