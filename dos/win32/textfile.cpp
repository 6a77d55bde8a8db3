// Text files on Windows. The DOS name is the Windows path itself (a drive
// named by PROGONKA_DRIVE_X is that directory instead).
//
// rewriteTextFile opens the target at once as a plain rewrite would, so that
// every refusal (a missing directory, a directory in the way, a read-only
// file, a file another program holds) is reported before any line is
// written. The text then goes
//   - to a temporary file beside the target, which the close puts in its
//     place keeping the old file's attributes, creation time and security,
//     where the target is a plain file with one name and the directory takes
//     a new file; a target this open created is removed again when the run
//     stops before the close;
//   - elsewhere (more names than one, a link, a directory that takes no new
//     file) to an unnamed staging file in the temporary directory, and the
//     close rewrites the target in place with it.
// Either way the old content stays until the close, and every temporary file
// is marked to be deleted when its handle closes, so none outlives the
// process, however it ends.
#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "base/stop.h"
#include "dos/dos_error.h"
#include "dos/textfile.h"
#include "dos/textfile_host.h"

namespace progonka {

namespace {

using namespace dos_error;

// Win32 handles are 32-bit values even in a 64-bit process, so that they
// fit TextFile's handle.
int handleNumber(HANDLE handle) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}
HANDLE handleOf(int number) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(number));
}

enum class Replacement : std::uint8_t {
  move,    // the temporary file beside the target is moved over it
  staged,  // the staging file is copied into the target by the close
};

// What an open result file holds beyond its TextFile: the target's handle
// (kept open until the close), whether the open created it, and how it is
// replaced. The handles are read by discardUnfinishedFiles from the
// handler of a console event too.
struct OpenResult {
  std::atomic<const TextFile*> file{nullptr};
  std::atomic<HANDLE> target{INVALID_HANDLE_VALUE};
  std::atomic<HANDLE> text{INVALID_HANDLE_VALUE};
  bool created = false;
  Replacement replacement = Replacement::move;
  std::array<char, kHostPathCapacity> hostPath{};  // the target, UTF-8
  std::array<char, kHostPathCapacity> tempPath{};  // UTF-8, for the move
  DWORD attributes = 0;                            // the old file's, kept by the move
};

constexpr std::size_t kMaxOpenResults = 4;
constexpr std::size_t kWidePathCapacity = 32768;  // the longest path Windows takes

struct FileState {
  std::array<OpenResult, kMaxOpenResults> open{};
  unsigned tempCounter = 0;
  // The DOS name of the file being opened on the host, and room for the
  // wide forms of one target and its temporary file.
  std::array<char, kHostPathCapacity> mappedPath{};
  std::array<wchar_t, kWidePathCapacity> targetPath{};
  std::array<wchar_t, kWidePathCapacity> tempPath{};
};
FileState state;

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

void setWin32Error(DWORD error) {
  setIoError(dosErrorFromWin32(error));
}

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

// The UTF-8 form of `count` UTF-16 units at `text`, appended.
bool appendWide(std::span<char> out, std::size_t& length, const wchar_t* text, int count) {
  if (count == 0) {
    return true;
  }
  const int room = static_cast<int>(out.size() - length - 1);
  const int got =
      WideCharToMultiByte(CP_UTF8, 0, text, count, out.data() + length, room, nullptr, nullptr);
  if (got <= 0) {
    return false;
  }
  length += static_cast<std::size_t>(got);
  out[length] = '\0';
  return true;
}

// The bytes of a DOS name are code page 866 characters; a system without
// that code page takes them as its own OEM characters.
bool appendDosBytes(std::span<char> out, std::size_t& length, std::string_view bytes) {
  std::array<wchar_t, kFileNameCapacity + 1> wide{};
  const int count = static_cast<int>(bytes.size());
  if (count == 0) {
    return true;
  }
  int got =
      MultiByteToWideChar(866, 0, bytes.data(), count, wide.data(), static_cast<int>(wide.size()));
  if (got <= 0) {
    got = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), count, wide.data(),
                              static_cast<int>(wide.size()));
  }
  return got > 0 && appendWide(out, length, wide.data(), got);
}

// The wide form of a UTF-8 host path in `out`; false when it does not fit.
bool widePath(std::span<const char> path, std::span<wchar_t> out) {
  const int got = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), -1, out.data(),
                                      static_cast<int>(out.size()));
  return got > 0;
}

OpenResult* openResultOf(const TextFile& file) {
  for (auto& entry : state.open) {
    if (entry.file.load() == &file) {
      return &entry;
    }
  }
  return nullptr;
}

OpenResult* freeOpenResult() {
  for (auto& entry : state.open) {
    if (entry.file.load() == nullptr) {
      return &entry;
    }
  }
  return nullptr;
}

// Marks an open file to be deleted when its last handle closes, or keeps it.
bool markForDeletion(HANDLE handle, bool deleteIt) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleteIt ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

void closeHandle(std::atomic<HANDLE>& slot) {
  const HANDLE handle = slot.exchange(INVALID_HANDLE_VALUE);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
  }
}

// One write of the buffer; a short write is a full disk.
}  // namespace

void writeTextBlock(TextFile& file) {
  const DWORD count = file.count;
  file.count = 0;
  DWORD written = 0;
  if (WriteFile(handleOf(file.handle), file.buffer.data(), count, &written, nullptr) == 0) {
    setWin32Error(GetLastError());
  } else if (written != count) {
    setIoError(kDiskFull);
  }
}

namespace {

// A new file named `base` with ".progonka-<pid>-<n>.tmp" added, opened for
// writing and to be deleted when closed. INVALID_HANDLE_VALUE and the error
// when none can be made.
HANDLE createTemporary(std::span<const char> base, DWORD extraFlags, DWORD& error) {
  constexpr int kAttempts = 100;
  std::array<char, kHostPathCapacity> name{};
  error = ERROR_FILENAME_EXCED_RANGE;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::array<char, 48> suffix{};
    const int suffixLength = wsprintfA(suffix.data(), ".progonka-%lu-%u.tmp", GetCurrentProcessId(),
                                       ++state.tempCounter);
    std::size_t length = 0;
    name[0] = '\0';
    if (!append(name, length, std::string_view{base.data()}) ||
        !append(name, length,
                std::string_view{suffix.data(), static_cast<std::size_t>(suffixLength)}) ||
        !widePath(name, state.tempPath)) {
      return INVALID_HANDLE_VALUE;
    }
    const HANDLE handle =
        CreateFileW(state.tempPath.data(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | extraFlags, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      if ((extraFlags & FILE_FLAG_DELETE_ON_CLOSE) == 0 && !markForDeletion(handle, true)) {
        error = GetLastError();
        CloseHandle(handle);
        DeleteFileW(state.tempPath.data());
        return INVALID_HANDLE_VALUE;
      }
      error = ERROR_SUCCESS;
      return handle;
    }
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return INVALID_HANDLE_VALUE;
    }
  }
  return INVALID_HANDLE_VALUE;
}

// An unnamed staging file in the temporary directory.
HANDLE createStaging(DWORD& error) {
  std::array<wchar_t, MAX_PATH + 1> directory{};
  const DWORD length = GetTempPathW(static_cast<DWORD>(directory.size()), directory.data());
  std::array<char, kHostPathCapacity> base{};
  std::size_t baseLength = 0;
  if (length == 0 || length >= directory.size() ||
      !appendWide(base, baseLength, directory.data(), static_cast<int>(length)) ||
      !append(base, baseLength, "result")) {
    error = ERROR_PATH_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  return createTemporary(base, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, error);
}

// The close of a staged file: the target rewritten in place with what the
// staging file holds.
void rewriteInPlace(HANDLE staging, HANDLE target, TextFile& file) {
  LARGE_INTEGER start{};
  if (SetFilePointerEx(staging, start, nullptr, FILE_BEGIN) == 0 ||
      SetFilePointerEx(target, start, nullptr, FILE_BEGIN) == 0 || SetEndOfFile(target) == 0) {
    setWin32Error(GetLastError());
    return;
  }
  for (;;) {
    DWORD got = 0;
    if (ReadFile(staging, file.buffer.data(), static_cast<DWORD>(file.buffer.size()), &got,
                 nullptr) == 0) {
      setWin32Error(GetLastError());
      return;
    }
    if (got == 0) {
      break;
    }
    DWORD written = 0;
    if (WriteFile(target, file.buffer.data(), got, &written, nullptr) == 0) {
      setWin32Error(GetLastError());
      return;
    }
    if (written != got) {
      setIoError(kDiskFull);
      return;
    }
  }
  if (FlushFileBuffers(target) == 0) {
    setWin32Error(GetLastError());
  }
}

// Opens the target of state.targetPath as a plain rewrite would, so that
// every refusal comes now: a read-only file is refused as Windows refuses
// it. An existing file is opened for writing alone, sharing reads and
// writes as a rewrite does; a file this open creates gets DELETE access too
// and is marked to be deleted until the close has filled it.
HANDLE openTarget(DWORD nameAttributes, bool& created, DWORD& error) {
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  created = false;
  if (nameAttributes != INVALID_FILE_ATTRIBUTES &&
      (nameAttributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (nameAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  constexpr int kAttempts = 4;  // the file may come and go meanwhile
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    HANDLE target = CreateFileW(state.targetPath.data(), GENERIC_WRITE, kShare, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    if (target != INVALID_HANDLE_VALUE || error != ERROR_FILE_NOT_FOUND) {
      return target;
    }
    target = CreateFileW(state.targetPath.data(), GENERIC_WRITE | DELETE, kShare, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    if (target != INVALID_HANDLE_VALUE) {
      created = true;
      markForDeletion(target, true);
      return target;
    }
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return INVALID_HANDLE_VALUE;
    }
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool mapDosName(std::string_view dosName, std::span<char> hostPath) {
  std::size_t length = 0;
  hostPath[0] = '\0';
  std::string_view rest = dosName;
  const char drive = dosDrive(dosName);
  if (drive != '\0') {
    const std::array<char, 17> name = driveVariable(drive);
    std::array<wchar_t, 17> variable{};
    for (std::size_t i = 0; i < name.size(); ++i) {
      variable[i] = static_cast<wchar_t>(name[i]);
    }
    const wchar_t* directory = _wgetenv(variable.data());
    if (directory != nullptr && directory[0] != L'\0') {
      rest = belowDrive(dosName);
      const int directoryLength = static_cast<int>(wcslen(directory));
      if (!appendWide(hostPath, length, directory, directoryLength)) {
        return false;
      }
      const wchar_t last = directory[directoryLength - 1];
      if (last != L'\\' && last != L'/' && !append(hostPath, length, "\\")) {
        return false;
      }
    }
  }
  return appendDosBytes(hostPath, length, rest);
}

void rewriteTextFile(TextFile& file) {
  registerTextFileCleanup();
  if (file.mode != FileMode::closed) {
    closeTextFile(file);
  }
  file.count = 0;
  if (!mapDosName(std::string_view{file.name.data(), file.nameLength}, state.mappedPath) ||
      state.mappedPath[0] == '\0' || !widePath(state.mappedPath, state.targetPath)) {
    setIoError(kPathNotFound);
    return;
  }
  OpenResult* result = freeOpenResult();
  if (result == nullptr) {
    setIoError(kTooManyOpenFiles);
    return;
  }
  const DWORD nameAttributes = GetFileAttributesW(state.targetPath.data());
  bool created = false;
  DWORD error = ERROR_SUCCESS;
  const HANDLE target = openTarget(nameAttributes, created, error);
  if (target == INVALID_HANDLE_VALUE) {
    setWin32Error(error);
    return;
  }

  // Moved over only a plain file with one name, named by itself.
  BY_HANDLE_FILE_INFORMATION information{};
  const bool plainFile = GetFileType(target) == FILE_TYPE_DISK &&
                         GetFileInformationByHandle(target, &information) != 0 &&
                         information.nNumberOfLinks == 1 &&
                         (nameAttributes == INVALID_FILE_ATTRIBUTES ||
                          (nameAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0);
  HANDLE text = INVALID_HANDLE_VALUE;
  Replacement replacement = Replacement::move;
  if (plainFile) {
    text = createTemporary(state.mappedPath, 0, error);
  }
  if (text == INVALID_HANDLE_VALUE) {
    replacement = Replacement::staged;
    text = createStaging(error);
  }
  if (text == INVALID_HANDLE_VALUE) {
    CloseHandle(target);
    setWin32Error(error);
    return;
  }
  result->target.store(target);
  result->text.store(text);
  result->created = created;
  result->attributes = nameAttributes;
  result->replacement = replacement;
  result->hostPath = state.mappedPath;
  result->file.store(&file);
  std::size_t tempLength = 0;
  result->tempPath[0] = '\0';
  if (replacement == Replacement::move) {
    appendWide(result->tempPath, tempLength, state.tempPath.data(),
               static_cast<int>(wcslen(state.tempPath.data())));
  }
  file.handle = handleNumber(text);
  file.mode = FileMode::output;
}

void closeTextFile(TextFile& file) {
  OpenResult* result = openResultOf(file);
  if (file.mode != FileMode::output || result == nullptr) {
    setIoError(kFileNotOpen);
    return;
  }
  if (ioResult == 0 && file.count > 0) {
    writeTextBlock(file);
  }
  file.count = 0;
  const HANDLE text = result->text.load();
  const HANDLE target = result->target.load();
  if (ioResult == 0 && result->replacement == Replacement::staged) {
    rewriteInPlace(text, target, file);
  }
  if (ioResult == 0 && result->replacement == Replacement::move) {
    // Complete and on the disk before it takes the target's place.
    if (FlushFileBuffers(text) == 0 || !markForDeletion(text, false)) {
      setWin32Error(GetLastError());
    }
  }
  if (ioResult == 0 && result->created) {
    markForDeletion(target, false);
  }
  closeHandle(result->text);
  closeHandle(result->target);
  if (ioResult == 0 && result->replacement == Replacement::move) {
    widePath(result->tempPath, state.tempPath);
    widePath(result->hostPath, state.targetPath);
    // An old file is replaced keeping what a rewrite in place keeps: its
    // attributes, creation time, security and streams; a file the open
    // created has nothing to keep.
    const BOOL replaced = result->created
                              ? MoveFileExW(state.tempPath.data(), state.targetPath.data(),
                                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                              : ReplaceFileW(state.targetPath.data(), state.tempPath.data(),
                                             nullptr, 0, nullptr, nullptr);
    if (replaced == 0) {
      setWin32Error(GetLastError());
      DeleteFileW(state.tempPath.data());
    } else if (!result->created) {
      // Where the system's replace does not carry them over (wine), the
      // attributes are set again.
      SetFileAttributesW(state.targetPath.data(), result->attributes);
    }
  }
  result->file.store(nullptr);
  file.handle = handleNumber(INVALID_HANDLE_VALUE);
  file.mode = FileMode::closed;
}

void discardUnfinishedFiles() {
  // Each temporary file, and a target the run created, is marked to be
  // deleted: closing the handles removes them.
  for (auto& entry : state.open) {
    if (entry.file.load() != nullptr) {
      closeHandle(entry.text);
      closeHandle(entry.target);
      entry.file.store(nullptr);
    }
  }
}

}  // namespace progonka
