// The last step of a run: the check of equation 1 with the solution, the
// listing of x(1)..x(30) on the screen and the result file "D:\result.txt".
#pragma once

#include <cstdint>

#include "solver/equation_data.h"

namespace progonka {

// The listing waits for a key after each line from this one to the last
// unknown's: kListingPauses waits.
inline constexpr std::int16_t kFirstPausedLine = 23;
inline constexpr std::int16_t kListingPauses = kLastRow - kFirstPausedLine + 1;

void checkAndReport();

}  // namespace progonka
