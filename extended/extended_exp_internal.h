// The inside of the natural exponential, open to its tests.
#pragma once

#include <cstddef>
#include <optional>

#include "extended/extended.h"

namespace progonka::detail {

// One attempt at e^x for a finite normal x with 2^-80 <= |x| < 2^14, with
// 64 * words fraction bits (words is 2, 4 or 8). Empty when the error bound
// of that precision does not decide the rounding, unless `force`; empty too
// for an x outside that range or another number of words. The result is
// rounded and its flags raised through the shared round-and-pack.
std::optional<Extended> expAttempt(Extended x, std::size_t words, bool force, const void* place);

}  // namespace progonka::detail
