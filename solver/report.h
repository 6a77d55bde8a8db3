// The last step of a run: the check of equation 1 with the solution, the
// listing of x(1)..x(30) on the screen and the result file "D:\result.txt".
#pragma once

namespace progonka {

void checkAndReport();

}  // namespace progonka
