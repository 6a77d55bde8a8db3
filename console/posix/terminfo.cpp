#include "console/posix/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "base/fixed_text.h"
#include "base/posix/interrupted.h"
#include "console/posix/terminfo_parameter.h"

namespace progonka {

namespace {

// The capabilities the screen uses, by their places in the entry's
// sections (the standard order of term.h, the same in every entry).
enum class Flag : std::uint16_t {
  autoMargins = 1,    // am
  newlineGlitch = 4,  // xenl: the wrap waits for the next character
  generic = 6,        // gn: a line of no known kind
  hardCopy = 7,       // hc: paper, no screen
};
enum class Text : std::uint16_t {
  bell = 1,            // bel
  carriageReturn = 2,  // cr
  clearScreen = 5,     // clear
  clearToEnd = 6,      // el
  columnAddress = 8,   // hpa, one parameter
  left = 14,           // cub1
  up = 19,             // cuu1
  right = 112,         // cuf, one parameter
};

// The two formats of a compiled entry: numbers of 16 bits, or of 32.
constexpr int kMagic16 = 0432;
constexpr int kMagic32 = 01036;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kExtendedHeaderSize = 10;
// tic writes no entry larger than this.
constexpr std::size_t kEntryCapacity = 32768;
// The terminal library reads a longer names section otherwise than it
// stands, and refuses as many strings in the 16-bit format.
constexpr std::size_t kNamesCapacity = 512;
constexpr std::size_t kStrings16Limit = 2048;
constexpr std::size_t kPathCapacity = 4096;

// What the file where a terminal's entry belongs turned out to be.
enum class Found : std::uint8_t {
  nothing,  // none there, or a file the terminal library refuses too: it looks on
  entry,
  unsure,  // one the library takes but may read otherwise: the search ends
};

// Where the entry's room starts: on a page of its own, so that an entry of
// up to 4 KiB (as most are) is read into one page.
constexpr std::size_t kEntryAlignment = 4096;

// The entry of the terminal named by TERM, kept for the run (the column
// controls are made again when the width changes). What every run with a
// terminal reads comes first, then the path and the entry as far as they
// are used: the rest of their room is never touched.
struct TerminfoState {
  bool loaded = false;
  std::size_t booleansAt = 0;
  std::size_t booleanCount = 0;
  std::size_t offsetsAt = 0;
  std::size_t offsetCount = 0;
  std::size_t tableAt = 0;
  std::size_t tableSize = 0;
  FixedText<kPathCapacity> path;  // working room: a candidate's path
  alignas(kEntryAlignment) std::array<unsigned char, kEntryCapacity> bytes{};
};

constinit TerminfoState terminfo;

// A signed 16-bit number as the entry stores it, low byte first.
int littleShort(std::size_t at) {
  const auto value = static_cast<std::uint16_t>(terminfo.bytes[at] | (terminfo.bytes[at + 1] << 8));
  return static_cast<std::int16_t>(value);
}

// The `N` counts of a header at `at`, false when one is negative.
template <std::size_t N>
bool readCounts(std::size_t at, std::array<std::size_t, N>& counts) {
  for (std::size_t i = 0; i < N; ++i) {
    const int count = littleShort(at + 2 * i);
    if (count < 0) {
      return false;
    }
    counts[i] = static_cast<std::size_t>(count);
  }
  return true;
}

// Each string's offset absent (-1), cancelled (-2), or the start of a string
// that ends within the table.
bool offsetsValid() {
  std::size_t strings = terminfo.tableSize;  // the table up to its last zero byte
  while (strings > 0 && terminfo.bytes[terminfo.tableAt + strings - 1] != 0) {
    --strings;
  }
  for (std::size_t i = 0; i < terminfo.offsetCount; ++i) {
    const int offset = littleShort(terminfo.offsetsAt + 2 * i);
    if (offset != -1 && offset != -2 &&
        (offset < 0 || static_cast<std::size_t>(offset) >= strings)) {
      return false;
    }
  }
  return true;
}

// What follows the standard sections at `at`, from the next even byte:
// fewer bytes than an extended part's header (which the library ignores),
// or an extended part (ncurses' own capabilities) whole: its booleans,
// numbers, an offset for each string and each name, and its table, in
// which are no more items (values and names) than offsets.
Found extendedPart(std::size_t at, std::size_t size, std::size_t numberSize) {
  at += at % 2;
  if (at + kExtendedHeaderSize > size) {
    return Found::entry;
  }
  std::array<std::size_t, 5> counts{};
  if (!readCounts(at, counts)) {
    return Found::unsure;
  }
  const auto [booleanCount, numberCount, stringCount, itemCount, tableSize] = counts;
  const std::size_t offsetCount = booleanCount + numberCount + 2 * stringCount;
  at += kExtendedHeaderSize + booleanCount;
  at += at % 2;
  at += numberCount * numberSize + offsetCount * 2 + tableSize;
  if (at > size) {
    return Found::nothing;
  }
  return itemCount <= offsetCount ? Found::entry : Found::unsure;
}

// Finds the sections of the `size` bytes read: an entry as tic writes it
// (its sections within them, each string whole, what follows them an
// extended part whole), a file the library refuses, or one it may read
// otherwise.
Found findSections(std::size_t size) {
  std::array<std::size_t, 5> counts{};
  if (size < kHeaderSize || !readCounts(2, counts)) {
    return Found::nothing;
  }
  const int magic = littleShort(0);
  const auto [namesSize, booleanCount, numberCount, offsetCount, tableSize] = counts;
  if ((magic != kMagic16 && magic != kMagic32) ||
      (magic == kMagic16 && offsetCount >= kStrings16Limit)) {
    return Found::nothing;
  }
  if (namesSize > kNamesCapacity) {
    return Found::unsure;
  }
  const std::size_t numberSize = magic == kMagic32 ? 4 : 2;
  std::size_t at = kHeaderSize + namesSize;
  terminfo.booleansAt = at;
  terminfo.booleanCount = booleanCount;
  at += booleanCount;
  at += at % 2;  // the numbers start on an even byte
  at += numberCount * numberSize;
  terminfo.offsetsAt = at;
  terminfo.offsetCount = offsetCount;
  at += offsetCount * 2;
  terminfo.tableAt = at;
  terminfo.tableSize = tableSize;
  if (at + tableSize > size) {
    return Found::nothing;
  }
  return offsetsValid() ? extendedPart(at + tableSize, size, numberSize) : Found::unsure;
}

bool flag(Flag which) {
  const auto index = static_cast<std::size_t>(which);
  return index < terminfo.booleanCount && terminfo.bytes[terminfo.booleansAt + index] == 1;
}

// A string capability as stored (padding and parameters not yet worked),
// empty where the terminal has none.
std::string_view text(Text which) {
  const auto index = static_cast<std::size_t>(which);
  const int offset =
      index < terminfo.offsetCount ? littleShort(terminfo.offsetsAt + 2 * index) : -1;
  if (offset < 0) {
    return {};  // absent (-1) or cancelled (-2)
  }
  // Ends within the table (offsetsValid).
  return {reinterpret_cast<const char*>(terminfo.bytes.data() + terminfo.tableAt + offset)};
}

// Reads <directory><below>/<first letter>/<name> whole, if it is a regular
// file: nothing there, an entry, or a file the program is unsure of (one
// larger than any entry too).
Found readEntry(std::string_view directory, std::string_view name, std::string_view below = {}) {
  auto& path = terminfo.path;
  path.clear();
  path.append(directory).append(below).append('/').append(name.front()).append('/').append(name);
  const char* file = path.c_str();
  if (path.overflowed()) {
    return Found::nothing;
  }
  const int fd =
      retryInterrupted([file] { return open(file, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) {
    return Found::nothing;
  }
  struct stat status {};
  const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  const bool larger = regular && status.st_size > static_cast<off_t>(kEntryCapacity);
  // As many bytes as the file holds, by its status: no further read to meet
  // its end. A file cut short meanwhile is read as far as it goes.
  const std::size_t length = regular && !larger ? static_cast<std::size_t>(status.st_size) : 0;
  std::size_t size = 0;
  while (size < length) {
    const ssize_t got = retryInterrupted(
        [fd, size, length] { return read(fd, terminfo.bytes.data() + size, length - size); });
    if (got <= 0) {
      break;
    }
    size += static_cast<std::size_t>(got);
  }
  close(fd);
  if (!regular) {
    return Found::nothing;
  }
  return larger ? Found::unsure : findSections(size);
}

std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view{} : std::string_view{value};
}

// Where terminal programs look for a terminal's entry, in their order:
// $TERMINFO, ~/.terminfo, each directory of $TERMINFO_DIRS (an empty one
// meaning /etc/terminfo), then the system's directories. The first entry
// found is the terminal's; a file there the program is unsure of ends the
// search with none.
bool findEntry(std::string_view name) {
  constexpr std::array<std::string_view, 3> kSystemDirectories{"/etc/terminfo", "/lib/terminfo",
                                                               "/usr/share/terminfo"};
  Found found = Found::nothing;
  const auto look = [&found, name](std::string_view directory, std::string_view below = {}) {
    if (found == Found::nothing && !directory.empty()) {
      found = readEntry(directory, name, below);
    }
  };
  look(variable("TERMINFO"));
  look(variable("HOME"), "/.terminfo");
  // Each piece between colons, the empty ones at either end included.
  const std::string_view list = variable("TERMINFO_DIRS");
  for (std::size_t from = 0; !list.empty() && from <= list.size();) {
    const std::size_t colon = std::min(list.find(':', from), list.size());
    const std::string_view directory{list.data() + from, colon - from};
    look(directory.empty() ? kSystemDirectories[0] : directory);
    from = colon + 1;
  }
  for (const std::string_view directory : kSystemDirectories) {
    look(directory);
  }
  return found == Found::entry;
}

// A name that can only be a file in the directory of its first letter.
// A colon, which the terminal library refuses, is taken for none too.
bool plainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/:") == std::string_view::npos;
}

// The length of the padding "$<5>", "$<2.5*/>" ... at the start of `bytes`,
// 0 where none starts there.
std::size_t paddingLength(std::string_view bytes) {
  if (!bytes.starts_with("$<")) {
    return 0;
  }
  std::size_t at = 2;
  const auto digits = [&bytes, &at] {
    const std::size_t from = at;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
      ++at;
    }
    return at - from;
  };
  std::size_t count = digits();
  if (at < bytes.size() && bytes[at] == '.') {
    ++at;
    count += digits();
  }
  while (at < bytes.size() && (bytes[at] == '*' || bytes[at] == '/')) {
    ++at;
  }
  return count > 0 && at < bytes.size() && bytes[at] == '>' ? at + 1 : 0;
}

// `control` set to `bytes` without their padding: the program sends no pad
// characters and waits for none, as for any terminal of today.
void setWithoutPadding(ControlString& control, std::string_view bytes) {
  control.length = 0;
  std::size_t length = 0;
  while (!bytes.empty()) {
    if (const std::size_t padding = paddingLength(bytes); padding > 0) {
      bytes.remove_prefix(padding);
      continue;
    }
    if (length == control.bytes.size()) {
      return;  // too long: none
    }
    control.bytes[length++] = bytes.front();
    bytes.remove_prefix(1);
  }
  control.length = static_cast<std::uint8_t>(length);
}

}  // namespace

bool loadTerminalControls(TerminalControls& terminal) {
  terminal = plainTerminal();
  terminfo.loaded = false;
  const std::string_view name = variable("TERM");
  if (!plainName(name) || !findEntry(name) || flag(Flag::hardCopy) || flag(Flag::generic)) {
    return false;
  }
  terminfo.loaded = true;
  setWithoutPadding(terminal.clear, text(Text::clearScreen));
  setWithoutPadding(terminal.ringBell, text(Text::bell));
  // The bytes 8 and 13 themselves where the terminal names no control.
  if (const std::string_view left = text(Text::left); !left.empty()) {
    setWithoutPadding(terminal.left, left);
  }
  if (const std::string_view carriageReturn = text(Text::carriageReturn); !carriageReturn.empty()) {
    setWithoutPadding(terminal.carriageReturn, carriageReturn);
  }
  setWithoutPadding(terminal.up, text(Text::up));
  setWithoutPadding(terminal.clearToEnd, text(Text::clearToEnd));
  // Auto margins without the pending wrap of "xenl": the terminal is on the
  // next row by itself; otherwise the program takes it there.
  terminal.wrapsItself = flag(Flag::autoMargins) && !flag(Flag::newlineGlitch);
  return true;
}

void setLastColumn(TerminalControls& terminal, std::uint16_t width) {
  terminal.toLastColumn.length = 0;
  if (width == 0 || !terminfo.loaded) {
    return;
  }
  const auto column = static_cast<std::uint16_t>(width - 1);
  std::array<char, 2 * kControlCapacity> expanded{};
  if (const std::string_view toColumn = text(Text::columnAddress); !toColumn.empty()) {
    if (const std::size_t length = expandParameter(toColumn, column, expanded);
        length != kNoExpansion) {
      setWithoutPadding(terminal.toLastColumn, {expanded.data(), length});
    }
    return;
  }
  const std::string_view right = text(Text::right);
  const std::size_t prefix = terminal.carriageReturn.length;
  if (right.empty() || prefix == 0) {
    return;
  }
  // From the left edge, `column` columns to the right.
  for (std::size_t i = 0; i < prefix; ++i) {
    expanded[i] = terminal.carriageReturn.bytes[i];
  }
  if (const std::size_t length =
          expandParameter(right, column, std::span<char>{expanded}.subspan(prefix));
      length != kNoExpansion) {
    setWithoutPadding(terminal.toLastColumn, {expanded.data(), prefix + length});
  }
}

}  // namespace progonka
