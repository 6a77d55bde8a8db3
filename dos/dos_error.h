// The DOS error numbers that the text files report, each with its cause.
// A host part maps its own error codes onto these and onto nothing else.
#pragma once

#include <cstdint>

namespace progonka::dos_error {

// File not found: (Windows) a file of the path went away while it was
// opened.
inline constexpr std::uint16_t kFileNotFound = 2;
// Path not found: a directory of the path does not exist or is a file, the
// path is too long, or its symbolic links loop.
inline constexpr std::uint16_t kPathNotFound = 3;
// Too many open files.
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
// Access denied: no permission (the file, its directory, a protected link),
// a directory, a device or a pipe of that name in the way, a file in use,
// append-only or immutable.
inline constexpr std::uint16_t kAccessDenied = 5;
// Disk full: a write stored fewer bytes than asked, no room left, or the
// file-size limit reached.
inline constexpr std::uint16_t kDiskFull = 101;
// File not open: a write or close of a file that is not open for output.
inline constexpr std::uint16_t kFileNotOpen = 103;
// Write-protected: a read-only medium or file system.
inline constexpr std::uint16_t kWriteProtected = 150;
// Drive not ready: no such device or no medium in it.
inline constexpr std::uint16_t kDriveNotReady = 152;
// General failure: an I/O error or any other fault of the host.
inline constexpr std::uint16_t kGeneralFailure = 162;

}  // namespace progonka::dos_error
