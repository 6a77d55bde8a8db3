// What the terminal can do, from its terminfo entry (the tinfo library).
#pragma once

#include <cstdint>

#include "console/console_screen.h"

namespace progonka {

// The controls of the terminal named by TERM, written to `fd`. False (and
// `terminal` as plainTerminal gives it, with no clearing) when TERM is unset
// or unknown, the description cannot be loaded (no memory for it), or the
// build has no terminfo.
bool loadTerminalControls(int fd, TerminalControls& terminal);

// The control that moves to the last column, for `width` columns (the
// terminal's own, found by loadTerminalControls).
void setLastColumn(TerminalControls& terminal, std::uint16_t width);

}  // namespace progonka
