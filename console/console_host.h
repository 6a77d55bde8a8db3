// What the console's portable part (the channels, the line wait, the key
// wait) needs of the host part beneath it.
#pragma once

#include "console/console.h"
#include "console/line_editor.h"

namespace progonka {

// Acts on a pending Ctrl-Break, then shows the buffer's bytes and empties it.
void showConsoleOutput(ConsoleOutput& out);

// Waits for a key, acting on Ctrl-Break; false once the input has ended.
bool consoleKeyReady(ConsoleInput& in);

// Shows the line editor's echo: the erasures where the characters stand,
// then the characters.
void showLineEcho(const LineEcho& echo);

// Registers the console's cleanup with the stop: every stop shows what is
// pending (not from a signal handler or another thread's handler, which may
// have come in the middle of a write) and restores the terminal.
void registerConsoleCleanup();

}  // namespace progonka
