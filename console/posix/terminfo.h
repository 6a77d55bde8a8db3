// What the terminal can do, from its compiled terminfo entry (term(5)),
// read by the program itself: the few controls the screen needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/console_screen.h"

namespace progonka {

// The controls of the terminal named by TERM, its entry looked for where
// terminal programs look: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS and the
// system's directories. False (and `terminal` as plainTerminal gives it,
// with no clearing) when TERM is unset or unknown, its entry cannot be read
// or is not one, or it names a paper or a generic terminal. Padding ("$<5>")
// is left out of every control.
bool loadTerminalControls(TerminalControls& terminal);

// The control that moves to the last column, for `width` columns (the
// terminal's own, found by loadTerminalControls).
void setLastColumn(TerminalControls& terminal, std::uint16_t width);

// A parameterized capability worked out for one parameter (%p1; %p2 to %p9
// are 0), by terminfo(5)'s rules, into `out`: its length, or SIZE_MAX when
// it does not fit or asks for what no number parameter gives (%s, %l).
std::size_t expandParameters(std::string_view format, int parameter, std::span<char> out);

}  // namespace progonka
