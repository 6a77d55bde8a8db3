// The stop's host part in a web page: the report goes to the page, the
// place is found in the engine's stack when a report needs it, and the end
// leaves the module.
#include <cstdint>
#include <string_view>

#include "base/host.h"
#include "base/stop.h"
#include "base/wasm/page_host.h"

namespace progonka {

void startRuntime() {
  // The page has no signals; a stop of the run comes through the console.
}

std::uintptr_t imageOffset(const void* place) {
  // The place is the name of the operation that took it.
  return progonka_page_place(static_cast<const char*>(place));
}

void writeStandardOutput(std::string_view bytes) {
  progonka_page_standard_output(bytes.data(), bytes.size());
}

void exitProcess(int code) {
  progonka_page_exit(code);
}

}  // namespace progonka
