// One console statement of the solver: the text, the line end, the I/O check.
#pragma once

#include <string_view>

#include "console/console.h"
#include "dos/textfile.h"

namespace progonka {

inline void writeMessage(std::string_view text) {
  writeText(consoleOutput, text);
  writeLineEnd(consoleOutput);
  checkIo();
}

}  // namespace progonka
