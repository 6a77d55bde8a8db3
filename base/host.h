// What the stop needs of the host beneath it.
#pragma once

#include <string_view>

namespace progonka {

// Writes all of `bytes` to the process's standard output; what cannot be
// written is dropped.
void writeStandardOutput(std::string_view bytes);

// Ends the process at once with exit code `code`.
[[noreturn]] void exitProcess(int code);

}  // namespace progonka
