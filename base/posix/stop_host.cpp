// The stop's host part on POSIX: the standard descriptors, signal handlers,
// the image's start, the process's end.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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
// console's (Ctrl-Break), SIGKILL and SIGSTOP cannot be caught, SIGXFSZ is
// ignored (below); the real-time signals SIGRTMIN..SIGRTMAX come on top.
constexpr std::array kEndingSignals{
    SIGHUP,    SIGQUIT,   SIGTRAP, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
    SIGXCPU,   SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};
// Faults: always caught, the default action is taken on the way out.
constexpr std::array kFaultSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void endBySignal(int signalNumber) {
  runCleanups(StopCause::signal);
  // The handler was installed with SA_RESETHAND: the default action is back
  // in place, and the signal raised again is delivered once this returns.
  raise(signalNumber);
}

// Catches `signalNumber` unless whoever started the program has a say in it:
// an ignored signal stays ignored (nohup), and a handler already in place
// (a profiler's SIGPROF) stays in place. Faults are always caught.
void catchSignal(int signalNumber, bool onlyIfDefault) {
  struct sigaction previous {};
  if (sigaction(signalNumber, nullptr, &previous) != 0) {
    return;
  }
  const bool byDefault = (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL;
  if (onlyIfDefault && !byDefault) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = endBySignal;
  sigfillset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigaction(signalNumber, &action, nullptr);
}

// Each of the standard descriptors 0, 1 and 2 that is closed is opened on
// /dev/null, so no file the program opens later takes its number (and
// receives what is meant for standard output).
void fillStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    const int opened = open("/dev/null", O_RDWR);  // the lowest free number: fd
    if (opened >= 0 && opened != fd) {
      close(opened);  // cannot happen: every lower number is open
    }
  }
}

}  // namespace

void startRuntime() {
  fillStandardDescriptors();
  // A write beyond the file-size limit must fail (disk full), not kill.
  signal(SIGXFSZ, SIG_IGN);
  for (const int signalNumber : kEndingSignals) {
    catchSignal(signalNumber, true);
  }
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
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
