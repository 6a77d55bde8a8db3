// The console's host: a terminal of bytes beneath the portable console.
//
// The portable part (console/console.cpp) owns everything the console
// does: the output buffer, the glyphs and the controls, the cursor, the
// bytes held back until they are presented, the erasures, the key decoder
// and the key queue, the line editor's echo, the waits, the end of the
// input and the Ctrl-Break stop. A host (a POSIX terminal, the Windows
// console, a web page) answers only the calls below, each with the same
// meaning on every host, and calls nothing of the console above it: it
// tells what its terminal is, sets and restores its modes, writes bytes,
// waits for input, and notes and drops a Ctrl-Break. The Windows console's
// screen buffer is the one variant: its bytes are UTF-16 text, and it is
// blanked by hostClearScreen.
//
// A key press enters the host twice: the wait that reads it, and the write
// of its echo.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "console/console_screen.h"
#include "console/keys.h"

namespace progonka {

// How long the rest of an escape sequence (or of a character) may take
// before what came is taken as it stands: a lone Esc is Esc.
inline constexpr int kEscapeWaitMilliseconds = 40;
// A wait with no time limit.
inline constexpr int kNoTimeLimit = -1;

// What the host's terminal is, as the host found it at its start.
struct HostTerminal {
  // A user watches the screen while it is written (a terminal, a console
  // window): every line is presented as it ends. Otherwise (a file, a pipe)
  // what is shown is held until a wait or the stop, a screen at a time.
  bool watched = false;
  // The Windows console's screen buffer: the bytes written are UTF-16 text,
  // and hostClearScreen blanks it.
  bool cellBuffer = false;
  std::uint16_t width = 80;
  TerminalControls controls = plainTerminal();
  GlyphTable glyphs = utf8Glyphs();
  // The keyboard's character set when it is one of 8 bits (not UTF-8): the
  // code page 866 byte of each byte 0x80 to 0xFF, 0 where it has none.
  bool eightBitKeys = false;
  std::array<std::uint8_t, 128> highBytes{};
};

// HostTerminal{} as one constant in memory (console/console_screen.cpp):
// what the console gives the host to fill in, copied as it stands.
extern const HostTerminal kTerminalDefaults;

// Once, before any other call: finds the screen and the keyboard and what
// they can do, and fills `terminal`; no mode is changed yet.
void hostStartConsole(HostTerminal& terminal);

// The one way into the console's modes (keys one at a time with no echo,
// Ctrl-C as Ctrl-Break, keys typed ahead kept) and the one way out (the
// modes as found). Either may be called again and from a signal handler
// (both are async-signal-safe); each is harmless where the screen has no
// modes, before hostStartConsole, and when the modes are already in or out.
void hostEnterModes();
void hostLeaveModes();

// Writes all of `bytes` to the screen, as they are; what cannot be written
// is dropped. Async-signal-safe: a stop by a signal writes what was held.
void hostWrite(std::span<const char> bytes);

// Only for the cell buffer: blanks it in the text colour and puts the
// cursor in its top-left cell.
void hostClearScreen();

// What the program waits for: a line (Enter ends it) or one key.
enum class InputFor : std::uint8_t { line, key };

// What one wait brought: the bytes the keyboard sent (on the Windows
// console, its key events already turned into keys), and the screen's width
// when it has changed since the last wait.
inline constexpr std::size_t kHostInputBytes = 8;
inline constexpr std::size_t kHostInputKeys = 64;

struct HostInput {
  std::array<std::uint8_t, kHostInputBytes> bytes{};
  std::uint8_t byteCount = 0;
  std::array<Key, kHostInputKeys> keys{};
  std::uint8_t keyCount = 0;
  std::uint16_t width = 0;     // 0: unchanged
  ControlString toLastColumn;  // the control for the new width
};

enum class HostWait : std::uint8_t {
  input,         // `input` holds what came (perhaps nothing: only a change of width)
  timedOut,      // nothing came within the time
  ended,         // the input has ended (after what `input` holds): no byte comes any more
  breakPressed,  // Ctrl-Break was pressed: hostBreakPressed() is true
};

// Waits at most `timeoutMs` milliseconds (kNoTimeLimit: as long as it
// takes) for input, the input's end or a Ctrl-Break. `keyCodesRead` is how
// many key codes the program has read so far (a key of two codes, such as
// a function key, counts twice, its second code read with no wait), for a
// host that tells its user which key is awaited. Once it has given
// `ended`, it is not called again.
HostWait hostWaitInput(InputFor what, std::uint16_t keyCodesRead, int timeoutMs, HostInput& input);

// Whether Ctrl-Break has been pressed (at any time: while waiting, while
// computing) since the start or the last hostDiscardInput.
bool hostBreakPressed();

// Drops what the keyboard holds (keys typed ahead, a character begun) and
// the pressed Ctrl-Break.
void hostDiscardInput();

}  // namespace progonka
