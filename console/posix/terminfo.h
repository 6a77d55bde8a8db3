// What the terminal can do, from its compiled terminfo entry (term(5)),
// read by the program itself: the few controls the screen needs.
#pragma once

#include <cstdint>

#include "console/console_screen.h"

namespace progonka {

// The controls of the terminal named by TERM, its entry looked for where
// terminal programs look: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS and the
// system's directories. Never a control the terminal library (ncurses)
// would not send: a file it refuses too (not an entry, or cut short) lets
// the search go on; one it takes but might read otherwise than it stands (a
// string offset out of the table, a string without its end, an extended
// part with odd counts, a names section over 512 bytes, a file over 32 KiB)
// ends the search with none. False (and `terminal` as plainTerminal gives
// it, with no clearing) when TERM is unset, holds a slash or a colon, or
// names no entry, a paper or a generic terminal. A control longer than its
// room is left out; padding ("$<5>") is left out of every control.
bool loadTerminalControls(TerminalControls& terminal);

// The control that moves to the last column, for `width` columns (the
// terminal's own, found by loadTerminalControls): its hpa, or else cr and
// its cuf, worked out by expandParameter; none where that refuses the form
// or the result does not fit.
void setLastColumn(TerminalControls& terminal, std::uint16_t width);

}  // namespace progonka
