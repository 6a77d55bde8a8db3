#include "console/posix/terminfo.h"

#if defined(PROGONKA_HAVE_TERMINFO)
#include <sys/mman.h>
#include <term.h>
#endif

#include <cstddef>
#include <string_view>

namespace progonka {

#if defined(PROGONKA_HAVE_TERMINFO)

namespace {

// A string capability, empty where the terminal has none.
std::string_view capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) {
    return {};
  }
  return value;
}

bool flag(const char* name) {
  return tigetflag(name) > 0;
}

// The terminal library's set-up does not survive an allocation that fails
// in its middle (under a memory limit): it is started only when the address
// space has room to spare for it, many times what it takes.
constexpr std::size_t kTerminalLibraryRoom = std::size_t{256} * 1024;

bool roomForTerminalLibrary() {
  void* room = mmap(nullptr, kTerminalLibraryRoom, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) {
    return false;
  }
  munmap(room, kTerminalLibraryRoom);
  return true;
}

}  // namespace

bool loadTerminalControls(int fd, TerminalControls& terminal) {
  terminal = plainTerminal();
  int status = 0;
  // The entry stays loaded for the run (its strings are read again when the
  // width changes).
  if (!roomForTerminalLibrary() || setupterm(nullptr, fd, &status) != 0 || status != 1) {
    return false;
  }
  setControl(terminal.clear, capability("clear"));
  setControl(terminal.ringBell, capability("bel"));
  // The bytes 8 and 13 themselves where the terminal names no control.
  if (const std::string_view left = capability("cub1"); !left.empty()) {
    setControl(terminal.left, left);
  }
  if (const std::string_view carriageReturn = capability("cr"); !carriageReturn.empty()) {
    setControl(terminal.carriageReturn, carriageReturn);
  }
  setControl(terminal.up, capability("cuu1"));
  setControl(terminal.clearToEnd, capability("el"));
  // Auto margins without the pending wrap of "xenl": the terminal is on the
  // next row by itself; otherwise the program takes it there.
  terminal.wrapsItself = flag("am") && !flag("xenl");
  return true;
}

void setLastColumn(TerminalControls& terminal, std::uint16_t width) {
  terminal.toLastColumn.length = 0;
  if (width == 0 || cur_term == nullptr) {
    return;
  }
  const int column = width - 1;
  if (const char* toColumn = tigetstr("hpa");
      toColumn != nullptr && toColumn != reinterpret_cast<const char*>(-1)) {
    setControl(terminal.toLastColumn, tiparm(toColumn, column));
    return;
  }
  const char* right = tigetstr("cuf");
  if (right == nullptr || right == reinterpret_cast<const char*>(-1) ||
      terminal.carriageReturn.length == 0) {
    return;
  }
  // From the left edge, `column` columns to the right.
  const std::string_view moves = tiparm(right, column);
  if (terminal.carriageReturn.length + moves.size() <= terminal.toLastColumn.bytes.size()) {
    setControl(terminal.toLastColumn, std::string_view(terminal.carriageReturn.bytes.data(),
                                                       terminal.carriageReturn.length));
    for (const char c : moves) {
      terminal.toLastColumn.bytes[terminal.toLastColumn.length++] = c;
    }
  }
}

#else

bool loadTerminalControls(int /*fd*/, TerminalControls& terminal) {
  terminal = plainTerminal();
  return false;
}

void setLastColumn(TerminalControls& terminal, std::uint16_t /*width*/) {
  terminal.toLastColumn.length = 0;
}

#endif

}  // namespace progonka
