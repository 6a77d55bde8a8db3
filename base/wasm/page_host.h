// The calls a WebAssembly module makes to the page (or to whatever runs the
// module) that hosts it. The script that answers them is web/host_library.js;
// the page or a test gives it the terminal, the keys and the storage.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Shows `length` bytes on the terminal.
void progonka_page_show(const char* bytes, std::size_t length);

// The run's standard output, which the page shows on the terminal too.
void progonka_page_standard_output(const char* bytes, std::size_t length);

// Waits for the next byte of input, at most `timeoutMs` milliseconds when it
// is not negative, and gives it; -1 when the time ran out, -2 when a
// Ctrl-Break came first. The module is suspended meanwhile.
int progonka_page_wait_byte(int timeoutMs);

// 1 when a Ctrl-Break has come since the start or the last discard.
int progonka_page_break_pressed();

// Drops the input bytes not yet taken and the Ctrl-Break.
void progonka_page_discard_input();

// The text files that the page keeps, each in a slot, as dos/host.h
// describes the calls of the same names (the path as "D:/name"). Each gives
// 0 or the DOS error number of the failure.
std::uint16_t progonka_page_file_open(std::size_t slot, const char* path, std::size_t length);
std::uint16_t progonka_page_file_write(std::size_t slot, const std::uint8_t* bytes,
                                       std::size_t length, std::size_t offset);
std::uint16_t progonka_page_file_commit(std::size_t slot, const std::uint8_t* text,
                                        std::size_t length);
std::uint16_t progonka_page_file_release(std::size_t slot);
void progonka_page_file_discard(std::size_t slot);

// The offset in the module's code section of the frame just outside the
// innermost function named `name` (NUL-terminated) on the stack now, or of
// the innermost frame of the module when no function has that name.
std::uint32_t progonka_page_place(const char* name);

// Ends the run with `code`: the page learns it and the module is left.
[[noreturn]] void progonka_page_exit(int code);
}
