// The calls that a host answers for the text files (dos/posix/, dos/win32/,
// and any later host), and the portable steps that the tests reach.
//
// The portable part (dos/textfile.cpp) owns a text file's whole life: its
// slot, its DOS name and the host path it maps to, the new text staged in
// memory, the pending error and the discard on a stop. A host only answers
// the calls below, each for one slot (0 to kMaxOpenFiles - 1), and calls
// nothing back: each returns 0 or the DOS error number (dos/dos_error.h).
//
// The order of the calls for one slot:
//   hostOpenTarget, then hostWriteBlock for each full block of the new
//   text, then either hostCommit followed by hostRelease (the close of a
//   complete text), or hostDiscard (the close after a failure, or a stop).
// A host keeps the state of every slot in one struct of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace progonka {

// How many text files may be open at once, and how long the text of one may
// grow: a text that does not fit is refused as a full disk (101).
inline constexpr std::size_t kMaxOpenFiles = 4;
inline constexpr std::size_t kStagingCapacity = 8192;

// ---------------------------------------------------------------------------
// Names

// How the host's paths are written: the separator the backslashes of a DOS
// name become, and whether a DOS name whose drive names no directory is a
// host path as it is (Windows: "D:\result.txt" is drive D:'s file) rather
// than a name in the current directory without its drive.
struct HostNaming {
  char separator;
  bool drivesAreHosts;
};
HostNaming hostNaming();

// The value of the environment variable `name` as host path bytes,
// NUL-terminated in `out`: its length; 0 when it is unset or empty;
// out.size() when it does not fit.
std::size_t hostVariable(const char* name, std::span<char> out);

// Appends the bytes of a DOS name (code page 866 characters) as host path
// bytes to the NUL-terminated `out` of `length` bytes; false when they do
// not fit or cannot be put in the host's characters.
bool hostAppendName(std::span<char> out, std::size_t& length, std::string_view dosBytes);

// ---------------------------------------------------------------------------
// The life of one text file

// Opens the target `path` (NUL-terminated) as a plain rewrite opens it:
// created when missing, a symbolic link followed, but not cut, so that every
// refusal comes now. A directory, a device or a pipe of that name is refused
// (5). On a refusal nothing is left that the call made and the slot stays
// free. The target's old text is left as it was until hostCommit.
std::uint16_t hostOpenTarget(std::size_t slot, const char* path);

// The block `bytes` of the new text, at `offset` from its start: the host
// keeps it where it stages the text, or only makes sure that the target will
// have room for it. A refused write gives its number, a short one or no room
// 101. The target's old text stays as it was.
std::uint16_t hostWriteBlock(std::size_t slot, std::span<const std::uint8_t> bytes,
                             std::size_t offset);

// Makes the target hold exactly `text`, the whole new text (the blocks given
// to hostWriteBlock and the rest), and puts it on the disk. Where it can,
// the host leaves the old text whole when it fails.
std::uint16_t hostCommit(std::size_t slot, std::span<const std::uint8_t> text);

// After a successful hostCommit: closes what the slot holds and frees it;
// the number of a refused close.
std::uint16_t hostRelease(std::size_t slot);

// Without a commit: removes what hostOpenTarget made (a target it created),
// closes what the slot holds and frees it. Nothing for a free slot; safe in
// a signal handler and from another thread while the slot is in use.
void hostDiscard(std::size_t slot);

// ---------------------------------------------------------------------------
// The portable part's own steps, named here for the tests

// The host path of a DOS name, NUL-terminated: the drive X is the directory
// named by the environment variable PROGONKA_DRIVE_X when it is set and not
// empty (the part below the drive follows it); otherwise, as hostNaming
// says, the name as it is or the part below the drive. Backslashes become
// the host's separator. False when it does not fit in `hostPath`.
bool mapDosName(std::string_view dosName, std::span<char> hostPath);

// Discards every text file not yet closed, as a stop does.
// Async-signal-safe.
void discardUnfinishedFiles();

}  // namespace progonka
