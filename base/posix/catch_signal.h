// Catching a signal, with a say left to whoever started the program.
#pragma once

#include <signal.h>

namespace progonka {

// Installs `action` for `signalNumber` by one call. With `keepInherited`, a
// disposition other than the default that the program found (an ignore:
// nohup; a handler: a profiler's SIGPROF) is put back, by a second call only
// then.
inline void catchSignal(int signalNumber, const struct sigaction& action, bool keepInherited) {
  struct sigaction previous {};
  if (sigaction(signalNumber, &action, &previous) != 0 || !keepInherited) {
    return;
  }
  const bool byDefault = (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL;
  if (!byDefault) {
    sigaction(signalNumber, &previous, nullptr);
  }
}

}  // namespace progonka
