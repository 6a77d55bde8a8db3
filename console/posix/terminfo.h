// What the terminal can do, from its compiled terminfo entry (term(5)),
// read by the program itself: the few controls the screen needs.
#pragma once

#include <cstdint>

#include "console/console_screen.h"

namespace progonka {

// The controls of the terminal named by TERM, its entry looked for where
// terminal programs look: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS and the
// system's directories. False (and `terminal` as plainTerminal gives it,
// with no clearing) when TERM is unset, unknown or holds a slash or a colon,
// or names a paper or a generic terminal, and wherever the terminal library
// would read the entry otherwise or not at all: a file that is not an entry
// as tic writes it (its sections past the file's end or its 32 KiB, a string
// offset neither -1, -2 nor the start of a string in the table, an extended
// part that is not whole, a names section over 512 bytes, 2048 strings or
// more in the 16-bit format). A control longer than its room is left out;
// padding ("$<5>") is left out of every control.
bool loadTerminalControls(TerminalControls& terminal);

// The control that moves to the last column, for `width` columns (the
// terminal's own, found by loadTerminalControls): its hpa, or else cr and
// its cuf, worked out by expandParameter; none where that refuses the form
// or the result does not fit.
void setLastColumn(TerminalControls& terminal, std::uint16_t width);

}  // namespace progonka
