// The console's host: the screen and keyboard beneath the portable console.
//
// The portable part (console/console.cpp) owns the output buffer, the line
// editor's echo, the waits and the Ctrl-Break stop. A host (a POSIX
// terminal, the Windows console, a web page) answers the calls below, each
// with the same meaning on every host, and calls nothing of the console
// above it. It may use the console's tools beside it: the glyph table and
// the screen model (console/console_screen.h), the key decoder and the key
// queue (console/keys.h).
#pragma once

#include <cstdint>
#include <span>

#include "console/keys.h"

namespace progonka {

// Once, before any other call: finds the screen and the keyboard and learns
// what they can do; no mode is changed yet. True when a user watches the
// screen while it is written (a terminal, a console window): then every
// line is presented as it ends. Otherwise (a file, a pipe) what is shown is
// held until presentScreen, which the console calls before a wait and at
// the stop: a screen's lines in one write.
bool startConsoleHost();

// The one way into the console's modes (keys one at a time with no echo,
// Ctrl-C as Ctrl-Break, keys typed ahead kept) and the one way out (the
// modes as found). Either may be called again and from a signal handler
// (both are async-signal-safe); each is harmless where the screen has no
// modes, before startConsoleHost, and when the modes are already in or out.
void enterConsoleModes();
void leaveConsoleModes();

// Code page 866 bytes shown on the screen: 7 beeps, 8 moves one column left
// unless at the left edge, 13 to the left edge, 10 one row down (scrolling
// on the bottom row); every other byte is its glyph, and after the last
// column the cursor is at the start of the next row at once. What is shown
// is on the screen no later than the next presentScreen.
void showText(std::span<const std::uint8_t> text);

// Erases the `count` characters before the cursor, each where it stands (at
// the left edge: the last one of the row above, where the screen can).
void eraseText(std::uint8_t count);

// Blanks the screen and puts the cursor in the top-left cell. A terminal
// that cannot blank gets a line end; a file or a pipe gets nothing.
void blankScreen();

// Writes out what showText, eraseText and blankScreen hold back. Also
// async-signal-safe: a stop by a signal presents what was already shown.
void presentScreen();

// What a wait for input brought.
enum class InputWait : std::uint8_t {
  keys,          // at least one key is queued
  ended,         // the input has ended: no key comes any more (given again on every later wait)
  breakPressed,  // Ctrl-Break was pressed: breakPressed() is true
};

// Waits until at least one key is in `keys`, the input has ended, or
// Ctrl-Break is pressed. The host decodes what its keyboard gives (an
// unfinished escape sequence is resolved after a short wait of its own) and
// queues every key of a press, keeping the keys typed ahead.
InputWait waitForKeys(KeyQueue& keys);

// Whether Ctrl-Break has been pressed (at any time: while waiting, while
// computing) since the start or the last discardInput.
bool breakPressed();

// Drops what the keyboard holds (keys typed ahead, an unfinished sequence)
// and the pressed Ctrl-Break.
void discardInput();

}  // namespace progonka
