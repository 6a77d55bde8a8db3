#include "platform/runtime.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "platform/fpenv.h"
#include "platform/textfile.h"
#include "platform/write_all.h"

// The first byte of the program's image, provided by the linker.
extern "C" const char __executable_start;

namespace progonka {

namespace {

// Signals whose default action ends the process: on any of them the terminal
// is restored and unfinished result files are removed before the process
// ends as the signal says. SIGINT is the console's (Ctrl-Break).
constexpr std::array kEndingSignals{SIGHUP,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
                                    SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS};
// Faults: always caught, the default action is taken on the way out.
constexpr std::array kFaultSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void endBySignal(int signalNumber) {
  restoreConsole();
  discardUnfinishedFiles();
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

void putHex16(char* out, std::uint32_t value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  for (int i = 3; i >= 0; --i) {
    out[i] = kDigits[value & 0xFu];
    value >>= 4;
  }
}

[[noreturn]] void stop(std::uint8_t code) {
  flushConsole();
  discardUnfinishedFiles();
  restoreConsole();
  _exit(code);
}

}  // namespace

void startRuntime() {
  fpSetMask(static_cast<std::uint8_t>(kFpAll & ~(kFpInvalid | kFpDivideByZero | kFpOverflow)));
  fpClearFlags();
  // A write beyond the file-size limit must fail (disk full), not kill.
  signal(SIGXFSZ, SIG_IGN);
  for (const int signalNumber : kEndingSignals) {
    catchSignal(signalNumber, true);
  }
  for (const int signalNumber : kFaultSignals) {
    catchSignal(signalNumber, false);
  }
}

void haltProgram(std::uint8_t code) {
  stop(code);
}

std::uintptr_t imageOffset(const void* place) {
  return reinterpret_cast<std::uintptr_t>(place) -
         reinterpret_cast<std::uintptr_t>(&__executable_start);
}

void runTimeError(std::uint16_t code, const void* place) {
  flushConsole();
  discardUnfinishedFiles();
  restoreConsole();

  // "Runtime error NNN at SSSS:OOOO." CR LF
  std::array<char, 48> report{};
  std::size_t length = 0;
  for (const char c : std::string_view{"Runtime error "}) {
    report[length++] = c;
  }
  std::array<char, 5> digits{};
  std::size_t digitCount = 0;
  std::uint32_t rest = code;
  do {
    digits[digitCount++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (digitCount < 3) {
    digits[digitCount++] = '0';
  }
  while (digitCount > 0) {
    report[length++] = digits[--digitCount];
  }
  for (const char c : std::string_view{" at "}) {
    report[length++] = c;
  }
  const auto offset = static_cast<std::uint32_t>(imageOffset(place) & 0xFFFFFFFFu);
  putHex16(&report[length], offset >> 16);
  length += 4;
  report[length++] = ':';
  putHex16(&report[length], offset & 0xFFFFu);
  length += 4;
  for (const char c : std::string_view{".\r\n"}) {
    report[length++] = c;
  }
  writeAll(STDOUT_FILENO, report.data(), length);
  _exit(static_cast<int>(code & 0xFFu));
}

}  // namespace progonka
