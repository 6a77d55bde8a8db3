// The line editing of a console line wait, as a state machine: each key
// changes the line and gives the bytes to echo.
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
