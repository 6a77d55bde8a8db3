// The POSIX host's errors as DOS error numbers.
#pragma once

#include <cstdint>

namespace progonka {

// The DOS error number (dos/dos_error.h) for a host errno value.
std::uint16_t dosErrorFromErrno(int hostErrno);

}  // namespace progonka
