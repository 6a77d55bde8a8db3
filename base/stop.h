// The end of the program: the normal end, the run-time error stop with its
// report, and the cleanups that the layers above register when they start
// (the console shows pending output and restores the terminal, the text
// files discard an unfinished result). The same cleanups run when a signal
// ends the process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace progonka {

// Where the cleanups run from: the program's own stop (haltProgram,
// runTimeError), or the handler of a signal that ends the process, where
// only async-signal-safe work may be done.
enum class StopCause : std::uint8_t { programStop, signal };

using Cleanup = void (*)(StopCause cause);

inline constexpr std::size_t kMaxCleanups = 4;

// Adds `cleanup` to the list run by every stop, once however often it is
// registered. Cleanups run in the reverse order of their registration.
// False when the list is full.
bool registerCleanup(Cleanup cleanup);

// Runs the registered cleanups (async-signal-safe for StopCause::signal).
void runCleanups(StopCause cause);

// Once, before anything else: the host's wiring that runs the cleanups when
// the process is ended from outside (SIGTERM, SIGHUP) or by a fault, a stack
// overflow reported as run-time error 202 (base/host.h).
void startRuntime();

// Whether the program's own stop (haltProgram, runTimeError) has begun: its
// cleanups and report are under way. Async-signal-safe.
bool programStopping();

// Runs the cleanups and ends the process with `code`.
[[noreturn]] void haltProgram(std::uint8_t code);

// As haltProgram, but after the cleanups writes to standard output
//   "Runtime error NNN at SSSS:OOOO." CR LF
// where SSSS:OOOO are the upper and lower 16 bits of `place` taken as an
// offset from the start of the program's image, and ends with exit code n.
[[noreturn]] void runTimeError(std::uint16_t code, const void* place);

// The run-time error stop from a signal handler (a fault): the cleanups run
// as for a signal, then the report as runTimeError writes it, with `offset`
// already taken from the image's start, and exit code n. Async-signal-safe.
[[noreturn]] void runTimeErrorOnSignal(std::uint16_t code, std::uintptr_t offset);

}  // namespace progonka
