// The stop's host part in a web page: the report goes to the page, the
// place is found in the engine's stack when a report needs it, and the end
// leaves the module. The page answers the calls below (web/host_library.js).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/host.h"

extern "C" {
// The run's standard output, which the page shows on its terminal too.
void progonka_page_standard_output(const char* bytes, std::size_t length);
// The offset in the module's code section of the frame just outside the
// innermost function named `name` (NUL-terminated) on the stack now, or of
// the innermost frame of the module when no function has that name.
std::uint32_t progonka_page_place(const char* name);
// Ends the run with `code`: the page learns it and the module is left.
[[noreturn]] void progonka_page_exit(int code);
}

namespace progonka {

void hostStartRuntime() {
  // The page has no signals; a stop of the run comes through the console.
}

std::uintptr_t hostImageOffset(const void* place) {
  // The place is the name of the operation that took it.
  return progonka_page_place(static_cast<const char*>(place));
}

void hostWriteStandardOutput(std::string_view bytes) {
  progonka_page_standard_output(bytes.data(), bytes.size());
}

void hostExit(int code) {
  progonka_page_exit(code);
}

}  // namespace progonka
