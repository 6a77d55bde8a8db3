// Text files with a 128-byte output buffer, and the pending I/O error.
//
// A DOS name "X:\dir\name" maps to the host: the drive X is the directory
// named by the environment variable PROGONKA_DRIVE_X when it is set,
// otherwise the current directory; backslashes become '/'.
//
// The result file is replaced atomically: the blocks go to a temporary file
// beside the target, and closeTextFile syncs it and renames it over the
// target. A run that stops before the close leaves an existing file as it
// was and no temporary file behind.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace progonka {

enum class FileMode : std::uint8_t { closed, output };

inline constexpr std::size_t kFileNameCapacity = 79;
inline constexpr std::size_t kHostPathCapacity = 4096;

struct TextFile {
  std::array<char, kFileNameCapacity + 1> name{};  // DOS name, at most 79 bytes
  std::uint8_t nameLength = 0;
  int handle = -1;
  FileMode mode = FileMode::closed;
  std::array<std::uint8_t, 128> buffer{};
  std::uint16_t count = 0;
  std::array<char, kHostPathCapacity> hostPath{};  // the target on the host
  std::array<char, kHostPathCapacity> tempPath{};  // where the blocks go
};

// The pending I/O error code, 0 when there is none.
extern std::uint16_t ioResult;

void assignTextFile(TextFile& file, std::string_view name);
void rewriteTextFile(TextFile& file);
void writeText(TextFile& file, std::string_view bytes);
void writeLineEnd(TextFile& file);
void closeTextFile(TextFile& file);

// If ioResult is set: stops the program with runTimeError(ioResult), the
// place being the return address of this call. Otherwise does nothing.
void checkIo();

// Removes the temporary files of results not yet closed. Async-signal-safe.
void discardUnfinishedFiles();

// The host path of a DOS name as described above, NUL-terminated; false
// when it does not fit in `hostPath`.
bool mapDosName(std::string_view dosName, std::span<char> hostPath);

// The DOS error number for a host errno value (one table for the program).
std::uint16_t dosErrorFromErrno(int hostErrno);

}  // namespace progonka
