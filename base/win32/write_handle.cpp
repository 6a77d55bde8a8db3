/*
 * Hands a byte string to WriteFile piece by piece, advancing past whatever each call accepted.
 */
#include "base/win32/write_handle.h"

namespace progonka {

void writeAllToHandle(HANDLE handle, const char* bytes, std::size_t length) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return;
  }
  while (length > 0) {
    constexpr std::size_t kMaxWrite = 1u << 30;
    // DWORD holds 32 bits, so a longer size_t would be cut.
    const auto chunk = static_cast<DWORD>(length < kMaxWrite ? length : kMaxWrite);
    DWORD written = 0;
    if (WriteFile(handle, bytes, chunk, &written, nullptr) == 0 || written == 0) {
      return;
    }
    bytes += written;
    length -= written;
  }
}

}  // namespace progonka
