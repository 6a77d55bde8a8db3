// The terminfo reader fed any file as the terminal's entry, and its
// parameter step fed any capability. Nothing may crash, hang or read outside
// the file; every control found fits its room, and an expansion either fits
// the room it was given or is refused.
//
// Input: the whole of it is the entry file (TERMINFO names a directory of
// the fuzzer's own, TERM the entry); the same bytes, from the second on, are
// a capability worked out for a column made of byte 0.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console_screen.h"
#include "console/posix/terminfo.h"
#include "console/posix/terminfo_parameter.h"

namespace {

void expect(bool condition, const char* what) {
  if (!condition) {
    std::fputs(what, stderr);
    std::fputs("\n", stderr);
    std::abort();
  }
}

std::string tree;
std::string entryPath;

// The fuzzer's directory removed at its exit.
void removeTree() {
  unlink(entryPath.c_str());
  rmdir((tree + "/f").c_str());
  rmdir(tree.c_str());
}

void expectFits(const progonka::ControlString& control, const char* what) {
  expect(control.length <= control.bytes.size(), what);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  std::array<char, 64> directory{};
  std::snprintf(directory.data(), directory.size(), "/tmp/progonka-terminfo-fuzz-XXXXXX");
  if (mkdtemp(directory.data()) == nullptr) {
    std::abort();
  }
  tree = directory.data();
  mkdir((tree + "/f").c_str(), 0700);
  entryPath = tree + "/f/fuzz";
  std::atexit(removeTree);
  setenv("TERMINFO", tree.c_str(), 1);
  setenv("TERM", "fuzz", 1);
  unsetenv("TERMINFO_DIRS");
  unsetenv("HOME");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = open(entryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  expect(fd >= 0, "the entry file can be written");
  expect(write(fd, data, size) == static_cast<ssize_t>(size), "the entry is written whole");
  close(fd);

  progonka::TerminalControls terminal;
  if (progonka::loadTerminalControls(terminal)) {
    for (const std::uint16_t width : {std::uint16_t{1}, std::uint16_t{80}, std::uint16_t{65535}}) {
      progonka::setLastColumn(terminal, width);
      expectFits(terminal.toLastColumn, "the column control fits");
    }
  }
  for (const auto* control : {&terminal.clear, &terminal.ringBell, &terminal.left,
                              &terminal.carriageReturn, &terminal.up, &terminal.clearToEnd}) {
    expectFits(*control, "a control fits");
  }

  if (size > 1) {
    const std::string_view format{reinterpret_cast<const char*>(data + 1), size - 1};
    std::array<char, 64> out{};
    const auto column = static_cast<std::uint16_t>(data[0] * 257);
    const std::size_t length = progonka::expandParameter(format, column, out);
    expect(length == progonka::kNoExpansion || length <= out.size(),
           "an expansion fits or is refused");
  }
  return 0;
}
