// The console: the program's only screen and keyboard.
//
// consoleOutput and consoleInput are bound to the screen and keyboard
// themselves (on POSIX the controlling terminal, /dev/tty), not to standard
// output and input. Output bytes are code page 866 and are shown as their
// characters in the screen's character set. Console operations never set an
// I/O error.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "console/key_queue.h"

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

// Once, before any output: registers the console's cleanup with the stop
// (every stop presents what has been shown and leaves the console's modes),
// finds the screen and keyboard and enters the console's modes (keeping
// the keys typed ahead, Ctrl-C as Ctrl-Break).
void startConsole();

// Blank screen, cursor in the top-left cell.
void clearScreen();

// The bytes go to the buffer, which is shown whenever it fills.
void writeConsoleText(ConsoleOutput& out, std::string_view bytes);
// CR LF, then shows everything pending. On a screen that a user watches the
// line is there when the statement ends; elsewhere (a file, a pipe) the
// lines shown are written at the next wait or the stop, a screen at a time.
void writeConsoleLineEnd(ConsoleOutput& out);

// Waits for a line ended by Enter, with the console's line editing, and
// discards it.
void readLine(ConsoleInput& in);

// One key code per call; every key press ends at least one wait. Function,
// cursor, editing and Alt keys give 0 and then their PC scan code, and so do
// keys the PC keyboard has no code for (scan::kUnknownCharacter,
// scan::kUnknownSequence). Once the input has ended every wait gives 26.
std::uint8_t readKey();

}  // namespace progonka
