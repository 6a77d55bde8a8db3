// What the text files' portable part (the name, the buffer, the pending
// error and its check) needs of the host part beneath it, and gives it.
#pragma once

#include <cstdint>

#include "dos/textfile.h"

namespace progonka {

// Sets ioResult to `code` unless an error is pending: the first error stays
// until it is taken.
void setIoError(std::uint16_t code);

// The host's one write of the buffer's `count` bytes, which empties it; a
// refused write sets its DOS number, a short one 101 (disk full).
void writeTextBlock(TextFile& file);

}  // namespace progonka
