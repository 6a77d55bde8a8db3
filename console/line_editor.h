// The line editing of a console line wait, as a state machine: each key
// changes the line and gives the bytes to echo. Printable keys (byte 32 and
// up, 127 included) are echoed, at most kLineCapacity; Backspace and Ctrl-S
// erase the last character, Esc and Ctrl-A all of them; Ctrl-D and Ctrl-F
// bring back one or all erased ones. Enter and Ctrl-J end the line: a line
// feed is what piped input ends a line with, and what Enter typed before
// the terminal's modes were set arrives as. Other control keys and the
// extended keys are ignored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/keys.h"

namespace progonka {

inline constexpr std::size_t kLineCapacity = 126;

struct LineEditor {
  std::array<std::uint8_t, kLineCapacity> characters{};
  std::uint8_t length = 0;  // characters on the screen
  std::uint8_t typed = 0;   // characters typed so far, erased ones included
  bool done = false;        // Enter has ended the line
};

// What a key does on the screen: erases the last `erased` characters of the
// line (each where it stands, on whichever row), or shows `bytes`.
struct LineEcho {
  std::uint8_t erased = 0;
  std::array<std::uint8_t, kLineCapacity + 2> bytes{};
  std::uint16_t count = 0;
};

void startLine(LineEditor& editor);

LineEcho editLine(LineEditor& editor, Key key);

}  // namespace progonka
