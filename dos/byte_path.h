// The host path of a DOS name where the host's paths are bytes (POSIX, the
// page): the one way both join a drive's directory and the name's pieces.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "base/fixed_text.h"
#include "dos/host.h"

namespace progonka {

// The directory that the environment variable PROGONKA_DRIVE_X names for
// drive `drive` ('\0': none), as its bytes; "" when it is unset or empty.
inline std::string_view driveDirectory(char drive) {
  if (drive == '\0') {
    return {};
  }
  FixedText<32> variable;
  variable.append(kDriveVariablePrefix).append(drive);
  const char* value = std::getenv(variable.c_str());
  return value != nullptr ? value : "";
}

// `directory` (a drive's directory, or "" for none) and then `name` with
// each backslash a '/', into `out`. `accepts` says which bytes of the name
// the host's names can hold. False when it does not fit or a byte is not
// accepted.
template <typename Accepts>
bool bytePath(std::string_view directory, std::string_view name, HostPath& out, Accepts accepts) {
  std::size_t length = 0;
  out[0] = '\0';
  const auto add = [&](char c) {
    if (length + 1 >= out.size()) {
      return false;
    }
    out[length++] = c;
    out[length] = '\0';
    return true;
  };
  for (const char c : directory) {
    if (!add(c)) {
      return false;
    }
  }
  if (!directory.empty() && directory.back() != '/' && !add('/')) {
    return false;
  }
  for (const char c : name) {
    if (!accepts(c) || !add(c == '\\' ? '/' : c)) {
      out[0] = '\0';
      return false;
    }
  }
  return true;
}

}  // namespace progonka
