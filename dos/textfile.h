// Text files with a 128-byte output buffer, and the pending I/O error.
//
// A DOS name "X:\dir\name" maps to the host: the drive X is the directory
// named by the environment variable PROGONKA_DRIVE_X when it is set,
// otherwise the current directory; backslashes become '/'. On Windows the
// DOS name is the Windows path itself (a drive named by PROGONKA_DRIVE_X is
// that directory instead), its bytes code page 866 characters.
//
// rewriteTextFile opens the target at once as a plain rewrite would, so that
// whatever the host refuses is reported then, but leaves its text alone: the
// new text is kept in memory, each full block given to the host as well (to
// stage beside a new target, or to reserve room in an old one, so that a
// full disk shows after the line whose block found it), and only
// closeTextFile puts the whole of it in place. A run that stops before the
// close leaves an existing file as it was and removes a file its create
// made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace progonka {

enum class FileMode : std::uint8_t { closed, output };

inline constexpr std::size_t kFileNameCapacity = 79;

struct TextFile {
  std::array<char, kFileNameCapacity + 1> name{};  // DOS name, at most 79 bytes
  std::uint8_t nameLength = 0;
  int handle = -1;  // the open file's slot, -1 when closed
  FileMode mode = FileMode::closed;
  std::array<std::uint8_t, 128> buffer{};
  std::uint16_t count = 0;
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

}  // namespace progonka
