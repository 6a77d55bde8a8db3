// What the text files' portable part (the name, the buffer, the pending
// error and its check) needs of the host part beneath it, and gives it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "dos/textfile.h"

namespace progonka {

// Sets ioResult to `code` unless an error is pending: the first error stays
// until it is taken.
void setIoError(std::uint16_t code);

// The host's one write of the buffer's `count` bytes, which empties it; a
// refused write sets its DOS number, a short one 101 (disk full).
void writeTextBlock(TextFile& file);

// Registers with the stop the discarding of every result not yet closed.
void registerTextFileCleanup();

// The drive of a DOS name "X:...", in upper case, or NUL when it names none.
char dosDrive(std::string_view dosName);

// The name below its drive: without "X:" and the backslashes after it.
std::string_view belowDrive(std::string_view dosName);

// The environment variable that names the host directory of `drive`:
// "PROGONKA_DRIVE_X", NUL-terminated.
std::array<char, 17> driveVariable(char drive);

}  // namespace progonka
