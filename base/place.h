// The place of a failure: where the code that called a checked operation
// goes on after it, as the run-time error report gives it.
#pragma once

// The caller's place, taken by the operation that may stop the program.
// Where the host reads return addresses for nothing (a native build), it is
// the return address itself. In a WebAssembly module a return address can
// only be had by a walk of the engine's stack, far too dear for every
// operation; there the operation gives its own name instead, and the stop's
// host walks the stack only when it reports, taking the frame just outside
// the innermost function of that name.
#if defined(__EMSCRIPTEN__)
#define PROGONKA_CALLER_PLACE() (static_cast<const void*>(__func__))
#else
#define PROGONKA_CALLER_PLACE() (__builtin_return_address(0))
#endif
