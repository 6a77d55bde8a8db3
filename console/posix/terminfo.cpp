#include "console/posix/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <string_view>

#include "base/fixed_text.h"
#include "base/posix/interrupted.h"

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
// tic writes no entry larger than this; a larger file is read this far, and
// the sections must end within it.
constexpr std::size_t kEntryCapacity = 32768;
constexpr std::size_t kPathCapacity = 4096;

// The entry of the terminal named by TERM, kept for the run (the column
// controls are made again when the width changes).
struct TerminfoState {
  std::array<unsigned char, kEntryCapacity> bytes{};
  FixedText<kPathCapacity> path;  // working room: a candidate's path
  std::size_t booleansAt = 0;
  std::size_t booleanCount = 0;
  std::size_t offsetsAt = 0;
  std::size_t offsetCount = 0;
  std::size_t tableAt = 0;
  std::size_t tableSize = 0;
  bool loaded = false;
};

TerminfoState terminfo;

// A signed 16-bit number as the entry stores it, low byte first.
int littleShort(std::size_t at) {
  const auto value = static_cast<std::uint16_t>(terminfo.bytes[at] | (terminfo.bytes[at + 1] << 8));
  return static_cast<std::int16_t>(value);
}

// Finds the sections of the `size` bytes read; false unless they are an
// entry whose standard sections lie within them.
bool findSections(std::size_t size) {
  if (size < kHeaderSize) {
    return false;
  }
  const int magic = littleShort(0);
  if (magic != kMagic16 && magic != kMagic32) {
    return false;
  }
  std::array<std::size_t, 5> counts{};
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const int count = littleShort(2 + 2 * i);
    if (count < 0) {
      return false;
    }
    counts[i] = static_cast<std::size_t>(count);
  }
  const auto [namesSize, booleanCount, numberCount, offsetCount, tableSize] = counts;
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
  return at + tableSize <= size;
}

bool flag(Flag which) {
  const auto index = static_cast<std::size_t>(which);
  return index < terminfo.booleanCount && terminfo.bytes[terminfo.booleansAt + index] == 1;
}

// A string capability as stored (padding and parameters not yet worked),
// empty where the terminal has none.
std::string_view text(Text which) {
  const auto index = static_cast<std::size_t>(which);
  if (index >= terminfo.offsetCount) {
    return {};
  }
  const int offset = littleShort(terminfo.offsetsAt + 2 * index);
  if (offset < 0 || static_cast<std::size_t>(offset) >= terminfo.tableSize) {
    return {};  // absent (-1) or cancelled (-2)
  }
  const auto* table = reinterpret_cast<const char*>(terminfo.bytes.data() + terminfo.tableAt);
  const std::string_view rest{table + offset,
                              terminfo.tableSize - static_cast<std::size_t>(offset)};
  const std::size_t end = rest.find('\0');
  return end == std::string_view::npos ? std::string_view{} : rest.substr(0, end);
}

// Reads <directory><below>/<first letter>/<name> whole, if it is a regular
// file.
bool readEntry(std::string_view directory, std::string_view name, std::string_view below = {}) {
  auto& path = terminfo.path;
  path = {};
  path.append(directory).append(below).append('/').append(name.front()).append('/').append(name);
  const char* file = path.c_str();
  if (path.overflowed()) {
    return false;
  }
  const int fd =
      retryInterrupted([file] { return open(file, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) {
    return false;
  }
  struct stat status {};
  std::size_t size = 0;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    while (size < terminfo.bytes.size()) {
      const ssize_t got = retryInterrupted([fd, size] {
        return read(fd, terminfo.bytes.data() + size, terminfo.bytes.size() - size);
      });
      if (got <= 0) {
        break;
      }
      size += static_cast<std::size_t>(got);
    }
  }
  close(fd);
  return findSections(size);
}

std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view{} : std::string_view{value};
}

// Where terminal programs look for a terminal's entry, in their order:
// $TERMINFO, ~/.terminfo, each directory of $TERMINFO_DIRS (an empty one
// meaning /etc/terminfo), then the system's directories. The first entry
// found is the terminal's.
bool findEntry(std::string_view name) {
  constexpr std::array<std::string_view, 3> kSystemDirectories{"/etc/terminfo", "/lib/terminfo",
                                                               "/usr/share/terminfo"};
  if (const std::string_view own = variable("TERMINFO"); !own.empty() && readEntry(own, name)) {
    return true;
  }
  if (const std::string_view home = variable("HOME");
      !home.empty() && readEntry(home, name, "/.terminfo")) {
    return true;
  }
  // Each piece between colons, the empty ones at either end included.
  const std::string_view list = variable("TERMINFO_DIRS");
  for (std::size_t from = 0; !list.empty() && from <= list.size();) {
    const std::size_t colon = std::min(list.find(':', from), list.size());
    const std::string_view directory{list.data() + from, colon - from};
    if (readEntry(directory.empty() ? kSystemDirectories[0] : directory, name)) {
      return true;
    }
    from = colon + 1;
  }
  return std::ranges::any_of(kSystemDirectories, [name](std::string_view directory) {
    return readEntry(directory, name);
  });
}

// A name that can only be a file in the directory of its first letter.
bool plainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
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

// The working of one parameterized capability: its stack, its variables
// and what it has put out.
struct Expansion {
  std::span<char> out;
  std::size_t length = 0;
  bool failed = false;  // out of room, or asked for what cannot be given
  std::array<int, 9> parameters{};
  std::array<int, 26> dynamic{};  // %Pa ... %Pz
  std::array<int, 26> fixed{};    // %PA ... %PZ
  std::array<int, 20> stack{};    // the depth the terminal libraries give it
  std::size_t depth = 0;

  void push(int value) {
    if (depth < stack.size()) {
      stack[depth++] = value;
    }
  }
  int pop() { return depth > 0 ? stack[--depth] : 0; }
  void put(char c) {
    if (length < out.size()) {
      out[length++] = c;
    } else {
      failed = true;
    }
  }
  void put(char c, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      put(c);
    }
  }
};

// Modular arithmetic of 32 bits, as the terminal libraries' int has.
int wrap(std::uint32_t value) {
  return static_cast<int>(value);
}
std::uint32_t bits(int value) {
  return static_cast<std::uint32_t>(value);
}

// %+ %- %* %/ %m %& %| %^ %= %> %< %A %O on the two values popped.
int binaryOperation(char code, int first, int second) {
  switch (code) {
    case '+':
      return wrap(bits(first) + bits(second));
    case '-':
      return wrap(bits(first) - bits(second));
    case '*':
      return wrap(bits(first) * bits(second));
    case '/':
    case 'm':
      if (second == 0) {
        return 0;
      }
      if (second == -1) {
        return code == '/' ? wrap(0U - bits(first)) : 0;
      }
      return code == '/' ? first / second : first % second;
    case '&':
      return first & second;
    case '|':
      return first | second;
    case '^':
      return first ^ second;
    case '=':
      return first == second ? 1 : 0;
    case '>':
      return first > second ? 1 : 0;
    case '<':
      return first < second ? 1 : 0;
    case 'A':
      return first != 0 && second != 0 ? 1 : 0;
    default:  // 'O'
      return first != 0 || second != 0 ? 1 : 0;
  }
}

constexpr std::string_view kBinaryOperations = "+-*/m&|^=><AO";

// The place after the %e or %; that ends the part starting at `at` on its
// own level (an else-part's %e only when `orElse`).
std::size_t partEnd(std::string_view format, std::size_t at, bool orElse) {
  int level = 0;
  while (at + 1 < format.size()) {
    if (format[at] != '%') {
      ++at;
      continue;
    }
    const char code = format[at + 1];
    at += 2;
    if (code == '?') {
      ++level;
    } else if (code == ';') {
      if (level == 0) {
        return at;
      }
      --level;
    } else if (code == 'e' && orElse && level == 0) {
      return at;
    }
  }
  return format.size();
}

// %[[:]flags][width[.precision]][doxX], from `at` (the character after the
// %): the popped value printed as printf prints an int.
void putNumber(Expansion& expansion, std::string_view format, std::size_t& at) {
  if (format[at] == ':') {
    ++at;
  }
  bool left = false;
  bool sign = false;
  bool space = false;
  bool alternate = false;
  bool zeros = false;
  for (; at < format.size(); ++at) {
    const char flag = format[at];
    if (flag == '-') {
      left = true;
    } else if (flag == '+') {
      sign = true;
    } else if (flag == ' ') {
      space = true;
    } else if (flag == '#') {
      alternate = true;
    } else if (flag == '0') {
      zeros = true;
    } else {
      break;
    }
  }
  const auto number = [&format, &at] {
    std::size_t value = 0;
    while (at < format.size() && format[at] >= '0' && format[at] <= '9' && value < 1000) {
      value = value * 10 + static_cast<std::size_t>(format[at++] - '0');
    }
    return value;
  };
  const std::size_t width = number();
  const bool precise = at < format.size() && format[at] == '.';
  std::size_t precision = 1;
  if (precise) {
    ++at;
    precision = number();
  }
  if (at == format.size()) {
    expansion.failed = true;
    return;
  }
  const char conversion = format[at++];
  const int value = expansion.pop();
  std::uint32_t magnitude = bits(value);
  std::uint32_t base = 16;
  std::string_view prefix;
  switch (conversion) {
    case 'd':
      base = 10;
      if (value < 0) {
        magnitude = 0U - magnitude;
        prefix = "-";
      } else if (sign) {
        prefix = "+";
      } else if (space) {
        prefix = " ";
      }
      break;
    case 'o':
      base = 8;
      break;
    case 'x':
      prefix = alternate && magnitude != 0 ? "0x" : "";
      break;
    case 'X':
      prefix = alternate && magnitude != 0 ? "0X" : "";
      break;
    default:
      expansion.failed = true;  // %s and %l need a string parameter, which no number is
      return;
  }
  const char letterA = conversion == 'X' ? 'A' : 'a';
  std::array<char, 12> digits{};  // last first
  std::size_t count = 0;
  for (std::uint32_t rest = magnitude; rest != 0; rest /= base) {
    const auto digit = static_cast<char>(rest % base);
    digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : letterA + digit - 10);
  }
  std::size_t zeroCount = precision > count ? precision - count : 0;
  if (conversion == 'o' && alternate && zeroCount == 0 &&
      (count == 0 || digits[count - 1] != '0')) {
    zeroCount = 1;  // octal's "#": a leading 0
  }
  if (zeros && !left && !precise && width > prefix.size() + count + zeroCount) {
    zeroCount = width - prefix.size() - count;
  }
  const std::size_t used = prefix.size() + zeroCount + count;
  const std::size_t blanks = width > used ? width - used : 0;
  expansion.put(' ', left ? 0 : blanks);
  for (const char p : prefix) {
    expansion.put(p);
  }
  expansion.put('0', zeroCount);
  while (count > 0) {
    expansion.put(digits[--count]);
  }
  expansion.put(' ', left ? blanks : 0);
}

// The variable %P or %g names at `at`, nullptr for none.
int* variableAt(Expansion& expansion, std::string_view format, std::size_t& at) {
  if (at == format.size()) {
    return nullptr;
  }
  const char name = format[at++];
  if (name >= 'a' && name <= 'z') {
    return &expansion.dynamic[static_cast<std::size_t>(name - 'a')];
  }
  if (name >= 'A' && name <= 'Z') {
    return &expansion.fixed[static_cast<std::size_t>(name - 'A')];
  }
  return nullptr;
}

// %{nn} from `at` (after the brace): the number, or false when unclosed.
bool constantAt(std::string_view format, std::size_t& at, int& value) {
  const bool negative = at < format.size() && format[at] == '-';
  at += negative ? 1 : 0;
  std::uint32_t magnitude = 0;
  while (at < format.size() && format[at] >= '0' && format[at] <= '9') {
    magnitude = magnitude * 10 + static_cast<std::uint32_t>(format[at++] - '0');
  }
  if (at == format.size() || format[at] != '}') {
    return false;
  }
  ++at;
  value = wrap(negative ? 0U - magnitude : magnitude);
  return true;
}

}  // namespace

std::size_t expandParameters(std::string_view format, int parameter, std::span<char> out) {
  Expansion expansion{.out = out, .parameters = {parameter}};
  std::size_t at = 0;
  while (at < format.size() && !expansion.failed) {
    const char c = format[at++];
    if (c != '%') {
      expansion.put(c);
      continue;
    }
    if (at == format.size()) {
      break;
    }
    const char code = format[at++];
    if (kBinaryOperations.find(code) != std::string_view::npos) {
      const int second = expansion.pop();
      const int first = expansion.pop();
      expansion.push(binaryOperation(code, first, second));
      continue;
    }
    switch (code) {
      case '%':
        expansion.put('%');
        break;
      case 'c': {
        // A zero byte goes as 0200, which a terminal of 7 bits takes for
        // it: a control string has no zero byte within it.
        const auto character = static_cast<char>(expansion.pop());
        expansion.put(character == '\0' ? '\x80' : character);
        break;
      }
      case 'p':
        if (at < format.size() && format[at] >= '1' && format[at] <= '9') {
          expansion.push(expansion.parameters[static_cast<std::size_t>(format[at++] - '1')]);
        }
        break;
      case 'P':
      case 'g':
        if (int* variable = variableAt(expansion, format, at); variable == nullptr) {
          expansion.failed = true;
        } else if (code == 'P') {
          *variable = expansion.pop();
        } else {
          expansion.push(*variable);
        }
        break;
      case '\'':
        if (at + 1 < format.size() && format[at + 1] == '\'') {
          expansion.push(static_cast<unsigned char>(format[at]));
          at += 2;
        } else {
          expansion.failed = true;
        }
        break;
      case '{': {
        int value = 0;
        if (constantAt(format, at, value)) {
          expansion.push(value);
        } else {
          expansion.failed = true;
        }
        break;
      }
      case '!':
        expansion.push(expansion.pop() == 0 ? 1 : 0);
        break;
      case '~':
        expansion.push(~expansion.pop());
        break;
      case 'i':
        for (std::size_t i = 0; i < 2; ++i) {
          expansion.parameters[i] = wrap(bits(expansion.parameters[i]) + 1);
        }
        break;
      case '?':
      case ';':
        break;
      case 't':
        if (expansion.pop() == 0) {
          at = partEnd(format, at, true);
        }
        break;
      case 'e':
        at = partEnd(format, at, false);  // the end of a then-part that was taken
        break;
      default:
        --at;
        putNumber(expansion, format, at);
    }
  }
  return expansion.failed ? std::numeric_limits<std::size_t>::max() : expansion.length;
}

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
  const int column = width - 1;
  std::array<char, 2 * kControlCapacity> expanded{};
  if (const std::string_view toColumn = text(Text::columnAddress); !toColumn.empty()) {
    const std::size_t length = expandParameters(toColumn, column, expanded);
    if (length <= expanded.size()) {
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
  const std::size_t length =
      expandParameters(right, column, std::span<char>{expanded}.subspan(prefix));
  if (length <= expanded.size() - prefix) {
    setWithoutPadding(terminal.toLastColumn, {expanded.data(), prefix + length});
  }
}

}  // namespace progonka
