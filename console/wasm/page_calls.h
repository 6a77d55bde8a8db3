// The console's calls to the web page that hosts it, answered by the page's
// script (web/host_library.js over web/page_host.js). The page takes the
// two wait results below from this header, made into a script of constants
// by the build (tools/page_constants.py).
#pragma once

#include <cstddef>
#include <cstdint>

namespace progonka {

// What a page's wait gives instead of a byte: the time ran out, or a
// Ctrl-Break came first.
inline constexpr int kPageTimedOut = -1;
inline constexpr int kPageBreak = -2;

}  // namespace progonka

extern "C" {
// Shows `length` bytes on the terminal.
void progonka_page_show(const char* bytes, std::size_t length);
// Each waits for the next byte of input, at most `timeoutMs` milliseconds
// when it is not negative, and gives it, or kPageTimedOut or kPageBreak; the
// module is suspended meanwhile. The first waits in a line, the second for a
// key, told the key codes that the program has read before it.
int progonka_page_wait_line(int timeoutMs);
int progonka_page_wait_key(std::uint16_t keyCodesRead, int timeoutMs);
// 1 when a Ctrl-Break has come since the start or the last discard.
int progonka_page_break_pressed();
// Drops the input bytes not yet taken and the Ctrl-Break.
void progonka_page_discard_input();
}
