// The stop's host part on POSIX: the standard descriptors, signal handlers
// (the fault handler's stack overflow report), the image's start, the
// process's end.
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "base/host.h"
#include "base/posix/catch_signal.h"
#include "base/stop.h"

// The first byte of the program's image, provided by the linker.
extern "C" const char __executable_start;

namespace progonka {

namespace {

// Signals whose default action ends the process: on any of them the
// cleanups run before the process ends as the signal says. SIGINT is the
// console's (Ctrl-Break), SIGKILL and SIGSTOP cannot be caught, SIGPIPE and
// SIGXFSZ are ignored (below); the real-time signals SIGRTMIN..SIGRTMAX come
// on top.
constexpr std::array kEndingSignals{
    SIGHUP,    SIGQUIT,   SIGTRAP, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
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

// The stack the signal handlers run on, so that they run when the program's
// own stack is used up.
constexpr std::size_t kSignalStackBytes = std::size_t{64} * 1024;

// The stop host's state: where the program's stack and code lie, set once
// before the handlers are installed, and the signal handlers' own stack,
// last: a run that no signal stops never touches it.
struct StopHost {
  // The part of the address space that the stack may grow into, and the
  // gap below it that the kernel keeps free: a fault there is a stack
  // overflow.
  std::uintptr_t stackTop = 0;
  std::uintptr_t stackGuardLow = 0;
  // The program's own code: its executable segment.
  std::uintptr_t codeStart = 0;
  std::uintptr_t codeEnd = 0;
  alignas(16) std::array<unsigned char, kSignalStackBytes> signalStack{};
};

constinit StopHost host;

// The gap below the stack's limit that the kernel keeps free.
constexpr std::uintptr_t kStackGuardBytes = std::uintptr_t{2} * 1024 * 1024;

void noteStackBounds() {
  int here = 0;
  host.stackTop = reinterpret_cast<std::uintptr_t>(&here);
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < host.stackTop) {
    const std::uintptr_t bottom = host.stackTop - limit.rlim_cur;
    host.stackGuardLow = bottom > kStackGuardBytes ? bottom - kStackGuardBytes : 0;
  } else {
    host.stackGuardLow = 0;  // no limit known: only the faulting stack pointer tells
  }
}

int noteProgramCode(dl_phdr_info* info, std::size_t /*size*/, void* /*data*/) {
  // The first object listed is the program itself.
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0) {
      host.codeStart = info->dlpi_addr + header.p_vaddr;
      host.codeEnd = host.codeStart + header.p_memsz;
      break;
    }
  }
  return 1;
}

bool inProgramCode(std::uintptr_t address) {
  return address >= host.codeStart && address < host.codeEnd;
}

struct FaultPlace {
  std::uintptr_t pc = 0;
  std::uintptr_t sp = 0;
};

FaultPlace faultPlace(const void* context) {
  FaultPlace place;
  const auto* machine = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  place.pc = static_cast<std::uintptr_t>(machine->uc_mcontext.gregs[REG_RIP]);
  place.sp = static_cast<std::uintptr_t>(machine->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  place.pc = static_cast<std::uintptr_t>(machine->uc_mcontext.pc);
  place.sp = static_cast<std::uintptr_t>(machine->uc_mcontext.sp);
#else
  static_cast<void>(machine);
#endif
  return place;
}

// The fault address lies where the stack would have grown to: beyond its
// limit, or (with no limit known) within a megabyte below the stack pointer.
bool stackOverflow(std::uintptr_t address, const FaultPlace& place) {
  if (address >= host.stackTop) {
    return false;
  }
  if (host.stackGuardLow != 0) {
    return address >= host.stackGuardLow;
  }
  constexpr std::uintptr_t kNearStackPointer = std::uintptr_t{1024} * 1024;
  return place.sp != 0 && address + kNearStackPointer >= place.sp &&
         address < place.sp + kNearStackPointer;
}

// Where the overflow is reported: the faulting instruction when it is the
// program's own, otherwise (in a library routine) the nearest return address
// into the program's code on the stack, the point just after the call.
std::uintptr_t overflowPlace(const FaultPlace& place) {
  if (inProgramCode(place.pc) || place.sp == 0) {
    return place.pc;
  }
  // Only the pages that are there are read: the stack pointer itself may lie
  // beyond the end of the stack.
  const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  constexpr std::uintptr_t kBytesSearched = std::uintptr_t{128} * 1024;
  const std::uintptr_t end =
      place.sp + kBytesSearched < host.stackTop ? place.sp + kBytesSearched : host.stackTop;
  std::uintptr_t checkedPage = 0;
  for (std::uintptr_t at = place.sp & ~(sizeof(std::uintptr_t) - 1); at < end;
       at += sizeof(std::uintptr_t)) {
    const std::uintptr_t page = at & ~(pageSize - 1);
    if (page != checkedPage) {
      unsigned char resident = 0;
      if (mincore(reinterpret_cast<void*>(page), pageSize, &resident) != 0) {
        at = page + pageSize - sizeof(std::uintptr_t);  // not mapped: the next page
        continue;
      }
      checkedPage = page;
    }
    const std::uintptr_t word = *reinterpret_cast<const std::uintptr_t*>(at);
    if (inProgramCode(word)) {
      return word;
    }
  }
  return place.pc;
}

void endBySignal(int signalNumber) {
  runCleanups(StopCause::signal);
  // The handler was installed with SA_RESETHAND: the default action is back
  // in place, and the signal raised again is delivered once this returns.
  raise(signalNumber);
}

void endByFault(int signalNumber, siginfo_t* info, void* context) {
  const FaultPlace place = faultPlace(context);
  const bool memoryFault = signalNumber == SIGSEGV || signalNumber == SIGBUS;
  if (memoryFault && info != nullptr &&
      stackOverflow(reinterpret_cast<std::uintptr_t>(info->si_addr), place)) {
    runTimeErrorOnSignal(
        kStackOverflowError,
        overflowPlace(place) - reinterpret_cast<std::uintptr_t>(&__executable_start));
  }
  endBySignal(signalNumber);
}

// Catches an ending signal (whoever started the program keeps a say in it)
// or, with `fault`, a fault (always caught).
void catchEnding(int signalNumber, bool fault) {
  struct sigaction action {};
  sigfillset(&action.sa_mask);
  if (fault) {
    action.sa_sigaction = endByFault;
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_ONSTACK | SA_SIGINFO);
  } else {
    action.sa_handler = endBySignal;
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_ONSTACK);
  }
  catchSignal(signalNumber, action, !fault);
}

// Each of the standard descriptors 0, 1 and 2 that is closed is opened on
// /dev/null, so no file the program opens later takes its number (and
// receives what is meant for standard output). One poll that waits for
// nothing tells which are closed (POLLNVAL); should it fail, each is asked.
void fillStandardDescriptors() {
  std::array<pollfd, 3> standard{
      {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}}};
  const bool polled = poll(standard.data(), standard.size(), 0) >= 0;
  for (const pollfd& descriptor : standard) {
    const bool closed = polled ? (descriptor.revents & POLLNVAL) != 0
                               : fcntl(descriptor.fd, F_GETFD) == -1 && errno == EBADF;
    if (!closed) {
      continue;
    }
    const int opened = open("/dev/null", O_RDWR);  // the lowest free number: this one
    if (opened >= 0 && opened != descriptor.fd) {
      close(opened);  // cannot happen: every lower number is open
    }
  }
}

}  // namespace

void hostStartRuntime() {
  fillStandardDescriptors();
  // A write beyond the file-size limit must fail (disk full), not kill; a
  // write to a pipe whose reader has gone fails too, and what it held is
  // dropped: the exit code stays the run's own.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  noteStackBounds();
  dl_iterate_phdr(noteProgramCode, nullptr);
  stack_t alternate{};
  alternate.ss_sp = host.signalStack.data();
  alternate.ss_size = host.signalStack.size();
  alternate.ss_flags = 0;
  sigaltstack(&alternate, nullptr);
  for (const int signalNumber : kEndingSignals) {
    catchEnding(signalNumber, false);
  }
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
    catchEnding(signalNumber, false);
  }
  for (const int signalNumber : kFaultSignals) {
    catchEnding(signalNumber, true);
  }
}

std::uintptr_t hostImageOffset(const void* place) {
  return reinterpret_cast<std::uintptr_t>(place) -
         reinterpret_cast<std::uintptr_t>(&__executable_start);
}

void hostWriteStandardOutput(const char* bytes, std::size_t length) {
  // Given up when a signal interrupts a write that waits (standard output a
  // pipe that nobody reads, and Ctrl-C): the stop then ends as it would.
  while (length > 0) {
    const ssize_t written = write(STDOUT_FILENO, bytes, length);
    if (written < 0 && errno == EAGAIN) {
      pollfd ready{STDOUT_FILENO, POLLOUT, 0};
      if (poll(&ready, 1, -1) < 0) {
        return;
      }
      continue;
    }
    if (written <= 0) {
      return;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

void hostExit(int code) {
  _exit(code);
}

}  // namespace progonka
