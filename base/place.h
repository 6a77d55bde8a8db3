// The place of a failure: where the code that called a checked operation
// goes on after it, as the run-time error report gives it.
#pragma once

#include <cstdint>

// The caller's place, taken by the operation that may stop the program.
// Where the host reads return addresses for nothing (a native build), it is
// the return address itself. In a WebAssembly module a return address can
// only be had by a walk of the engine's stack, far too dear for every
// operation; there the operation gives its own name instead, and the stop's
// host walks the stack only when it reports, taking the frame just outside
// the innermost function of that name.
// On 32-bit ARM the lowest bit of a return address says Thumb code and is
// no part of the address: without it the place is the instruction the call
// returns to.
#if defined(__EMSCRIPTEN__)
#define PROGONKA_CALLER_PLACE() (static_cast<const void*>(__func__))
#elif defined(__arm__)
#define PROGONKA_CALLER_PLACE()                                                                  \
  (reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) & \
                                 ~std::uintptr_t{1}))
#else
#define PROGONKA_CALLER_PLACE() (__builtin_return_address(0))
#endif
