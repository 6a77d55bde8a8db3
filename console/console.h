// The console: the program's only screen and keyboard.
//
// consoleOutput and consoleInput are bound to the controlling terminal
// (/dev/tty), not to standard output and input. Output bytes are code page
// 866 and are shown as their characters in the terminal's character set.
// Console operations never set an I/O error.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "console/keys.h"

namespace progonka {

// Output channel: a 128-byte buffer shown whenever it fills.
struct ConsoleOutput {
  std::array<std::uint8_t, 128> buffer{};
  std::uint16_t count = 0;
};
// Input channel: the keys taken from the terminal, each decoded once (keys
// typed ahead stay queued here and in the terminal).
struct ConsoleInput {
  KeyQueue keys;
};

extern ConsoleOutput consoleOutput;
extern ConsoleInput consoleInput;

// Once, before any output: opens the terminal, learns what it can do and
// puts it into raw mode (keeping type-ahead), installs the Ctrl-Break
// handler, and registers the console's cleanup with the stop.
void startConsole();

// Blank screen, cursor in the top-left cell.
void clearScreen();

void writeConsoleText(ConsoleOutput& out, std::string_view bytes);
void writeConsoleLineEnd(ConsoleOutput& out);  // CR LF, then shows everything pending

// Waits for a line ended by Enter, with the console's line editing, and
// discards it.
void readLine(ConsoleInput& in);

// One key code per call; every key press ends at least one wait. Function,
// cursor, editing and Alt keys give 0 and then their PC scan code, and so do
// keys the PC keyboard has no code for (scan::kUnknownCharacter,
// scan::kUnknownSequence). Once the input has ended every wait gives 26.
std::uint8_t readKey();

// Shows pending console output (used by the run-time stop).
void flushConsole();
// Restores the terminal's modes as found by startConsole. Async-signal-safe;
// harmless when the console was never started or is already restored.
void restoreConsole();

}  // namespace progonka
