// The sweep: a single forward pass over the 30 equations that expresses each
// unknown through the later ones (column k of expressionTable) and
// substitutes each new expression back into the earlier ones. Afterwards
// T[0,u] is x(u) and every other cell of columns 1..30 is zero.
#pragma once

#include <cstdint>

namespace progonka {

void sweepRow1();        // equation 1
void sweepRows2To19();   // equations 2..19
void sweepRow20();       // equation 20, then "Completed.."
void sweepRows21To29();  // equations 21..29
void sweepRow30();       // equation 30, then "Target D O N E !"

// The five phases in the order a run calls them.
void sweepAllPhases();

// Puts the expression of x(k) (column k) in place of x(k) in the
// expressions of x(1) to x(k).
void substituteBack(std::int16_t k);

}  // namespace progonka
