// The stop's host part on Windows: the handlers that run the cleanups when
// the process is ended from outside or by a fault, the image's start, the
// process's end.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "base/host.h"
#include "base/stop.h"
#include "base/win32/write_handle.h"

// The first byte of the program's image, provided by the linker.
extern "C" const IMAGE_DOS_HEADER __ImageBase;  // NOLINT(bugprone-reserved-identifier)

namespace progonka {

namespace {

// Stack kept back for the fault handler when the stack overflows.
constexpr ULONG kOverflowReserve = 64 * 1024;

// The console window closed, the user logging off, the system shutting
// down: the cleanups run, then the next handler (in the end the system's,
// which ends the process). Ctrl-C and Ctrl-Break are the console's.
BOOL WINAPI endByConsoleEvent(DWORD event) {
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    runCleanups(StopCause::signal);
  }
  return FALSE;
}

// A fault nobody handles: a stack overflow is the run-time error 202 at the
// faulting place; any other fault runs the cleanups and ends the process
// at once with the fault's own status, as the system would, but with no
// error report or debugger started.
LONG WINAPI endByFault(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  if (record->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
    runTimeError(kStackOverflowError, record->ExceptionAddress);
  }
  runCleanups(StopCause::signal);
  TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void hostStartRuntime() {
  // No dialog boxes: a drive without its medium is an error, a fault ends
  // the process at once.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  ULONG reserve = kOverflowReserve;
  SetThreadStackGuarantee(&reserve);
  SetUnhandledExceptionFilter(endByFault);
  SetConsoleCtrlHandler(endByConsoleEvent, TRUE);
}

std::uintptr_t hostImageOffset(const void* place) {
  return reinterpret_cast<std::uintptr_t>(place) - reinterpret_cast<std::uintptr_t>(&__ImageBase);
}

void hostWriteStandardOutput(const char* bytes, std::size_t length) {
  writeAllToHandle(GetStdHandle(STD_OUTPUT_HANDLE), bytes, length);
}

void hostExit(int code) {
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace progonka
