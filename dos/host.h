// dos's host calls: every call that a host (dos/posix/, dos/win32/,
// dos/wasm/, and any later host) answers for the text files, with the
// constants they share, and the portable steps that the tests reach.
//
// The portable part (dos/textfile.cpp) owns a text file's whole life: its
// slot, its DOS name read into drive and path, the host path it maps to,
// the new text staged in memory, the pending error and the discard on a
// stop. A host only answers the calls below, each for one slot (0 to
// kMaxOpenFiles - 1), and calls nothing back: each returns 0 or the DOS
// error number (dos/dos_error.h). The calls of a file's life have C linkage
// and plain parameters, so that a web page's script answers them itself
// (web/host_library.js).
//
// The order of the calls for one slot:
//   hostPath for its name, hostOpenTarget, then hostWriteBlock for each full
//   block of the new text, then either hostCommit followed by hostRelease
//   (the close of a complete text), or hostDiscard (the close after a
//   failure, or a stop).
// A host keeps the state of every slot in one struct of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace progonka {

// How many text files may be open at once, and how long the text of one may
// grow: a text that does not fit is refused as a full disk (101).
inline constexpr std::size_t kMaxOpenFiles = 4;
inline constexpr std::size_t kStagingCapacity = 8192;

// A path in the host's own form, NUL-terminated: UTF-16 units on Windows,
// bytes elsewhere.
#if defined(_WIN32)
using HostChar = wchar_t;
inline constexpr std::size_t kHostPathCapacity = 32768;  // the longest path Windows takes
#else
using HostChar = char;
inline constexpr std::size_t kHostPathCapacity = 4096;
#endif
using HostPath = std::array<HostChar, kHostPathCapacity>;

// The environment variable that names drive X's directory: this prefix and
// the letter.
inline constexpr std::string_view kDriveVariablePrefix = "PROGONKA_DRIVE_";

// A DOS name as the portable part reads it.
struct DosName {
  char drive = '\0';       // the drive letter in upper case; '\0' when the name has none
  std::string_view whole;  // the name as assigned: code page 866 bytes
  std::string_view below;  // the name without "X:" and the backslashes after it
};

// ---------------------------------------------------------------------------
// The name

// The host path of `name` in `out`, made once in the host's own form: the
// drive X is the directory named by the environment variable
// PROGONKA_DRIVE_X when it is set and not empty, and the part below the
// drive follows it; otherwise the host's own reading of the name (POSIX: the
// part below the drive, from the current directory; Windows and the page:
// the name as it is). Backslashes become the host's separator, the bytes'
// code page 866 characters the host's. False when it does not fit, or holds
// a character that the host's names cannot.
bool hostPath(const DosName& name, HostPath& out);

// ---------------------------------------------------------------------------
// The life of one text file

extern "C" {

// Opens the target `path` (a HostPath's text) as a plain rewrite opens it: created when
// missing, a symbolic link followed, but not cut, so that every refusal
// comes now. A directory, a device or a pipe of that name is refused (5). On
// a refusal nothing is left that the call made and the slot stays free. The
// target's old text is left as it was until hostCommit.
std::uint16_t hostOpenTarget(std::size_t slot, const HostChar* path);

// The block of `length` bytes at `data` of the new text, at `offset` from its start: the host
// keeps it where it stages the text, or only makes sure that the target will
// have room for it. A refused write gives its number, no room 101. The
// target's old text stays as it was.
std::uint16_t hostWriteBlock(std::size_t slot, const std::uint8_t* data, std::size_t length,
                             std::size_t offset);

// Makes the target hold exactly the `length` bytes at `data`, the whole new text (the blocks given
// to hostWriteBlock and the rest), and puts it on the disk. When it fails,
// the target holds its old text (or, where it had none, is gone), as far as
// the drive lets the host put it back.
std::uint16_t hostCommit(std::size_t slot, const std::uint8_t* data, std::size_t length);

// After a successful hostCommit: closes what the slot holds and frees it;
// the number of a refused close.
std::uint16_t hostRelease(std::size_t slot);

// Without a commit: removes what hostOpenTarget made (a target it created),
// closes what the slot holds and frees it. Nothing for a free slot; safe in
// a signal handler and from another thread while the slot is in use.
void hostDiscard(std::size_t slot);

}  // extern "C"

// ---------------------------------------------------------------------------
// The portable part's own steps, named here for the tests

// A DOS name read: its drive letter ("X:" at its start, in either case) and
// the part below it.
DosName dosNameOf(std::string_view name);

// Discards every text file not yet closed, as a stop does.
// Async-signal-safe.
void discardUnfinishedFiles();

}  // namespace progonka
