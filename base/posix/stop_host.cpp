// The stop's host part on POSIX: signal handlers, the image's start, the
// process's end.
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "base/host.h"
#include "base/stop.h"
#include "base/write_all.h"

// The first byte of the program's image, provided by the linker.
extern "C" const char __executable_start;

namespace progonka {

namespace {

// Signals whose default action ends the process: on any of them the
// cleanups run before the process ends as the signal says. SIGINT is the
// console's (Ctrl-Break).
constexpr std::array kEndingSignals{SIGHUP,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
                                    SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS};
// Faults: always caught, the default action is taken on the way out.
constexpr std::array kFaultSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void endBySignal(int signalNumber) {
  runCleanups(StopCause::signal);
  // The handler was installed with SA_RESETHAND: the default action is back
  // in place, and the signal raised again is delivered once this returns.
  raise(signalNumber);
}

void catchSignal(int signalNumber, bool keepIgnored) {
  struct sigaction previous {};
  if (sigaction(signalNumber, nullptr, &previous) != 0) {
    return;
  }
  if (keepIgnored && previous.sa_handler == SIG_IGN) {
    return;  // ignored by whoever started the program (nohup): stays so
  }
  struct sigaction action {};
  action.sa_handler = endBySignal;
  sigfillset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void startRuntime() {
  // A write beyond the file-size limit must fail (disk full), not kill.
  signal(SIGXFSZ, SIG_IGN);
  for (const int signalNumber : kEndingSignals) {
    catchSignal(signalNumber, true);
  }
  for (const int signalNumber : kFaultSignals) {
    catchSignal(signalNumber, false);
  }
}

std::uintptr_t imageOffset(const void* place) {
  return reinterpret_cast<std::uintptr_t>(place) -
         reinterpret_cast<std::uintptr_t>(&__executable_start);
}

void writeStandardOutput(std::string_view bytes) {
  writeAll(STDOUT_FILENO, bytes.data(), bytes.size());
}

void exitProcess(int code) {
  _exit(code);
}

}  // namespace progonka
