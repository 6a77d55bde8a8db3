// Running a piece of a test in a child process, for code that ends the
// process (a stop with its report, a signal) so that the test can look at
// the exit status and at what went to standard output, and a place in the
// program image as the stop reports it.
//
// On Windows, which has no fork, the test program is started anew for the
// current test alone; in that child the test runs up to the same inChild
// call (the earlier ones give at once what they gave the parent, which hands
// their results down) and runs its body, its standard output into a pipe the
// parent reads. The status is the child's exit code, read with WIFEXITED and
// WEXITSTATUS as on POSIX.
#pragma once

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
extern "C" const IMAGE_DOS_HEADER __ImageBase;  // NOLINT(bugprone-reserved-identifier)
#define PROGONKA_IMAGE_START __ImageBase
#ifndef WIFEXITED
#define WIFEXITED(status) ((void)(status), true)
#define WEXITSTATUS(status) (status)
#endif
#else
extern "C" const char __executable_start;
#define PROGONKA_IMAGE_START __executable_start
#endif

// A build without child processes (WebAssembly under node) skips the tests
// that need one.
#if defined(__EMSCRIPTEN__)
#define PROGONKA_SKIP_WITHOUT_CHILD_PROCESSES() GTEST_SKIP() << "no child processes here"
#else
#define PROGONKA_SKIP_WITHOUT_CHILD_PROCESSES() static_cast<void>(0)
#endif

namespace progonka::testing {

// The address `offset` bytes after the start of the program image.
inline const void* atImageOffset(std::uintptr_t offset) {
  return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(&PROGONKA_IMAGE_START) +
                                       offset);
}

struct ChildResult {
  int status = 0;
  std::string output;  // what the child wrote to its standard output
};

#if defined(_WIN32)

// The results of the current test's inChild calls so far.
inline std::vector<ChildResult>& earlierResults() {
  static std::string test;
  static std::vector<ChildResult> results;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string now = std::string(info->test_suite_name()) + "." + info->name();
  if (now != test) {
    test = now;
    results.clear();
  }
  return results;
}

inline std::string environmentValue(const char* name) {
  std::string value(32767, '\0');
  const DWORD length =
      GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
  value.resize(length < value.size() ? length : 0);
  return value;
}

// Results as "status:output in hexadecimal;" each.
inline std::string encodeResults(const std::vector<ChildResult>& results) {
  std::string text;
  for (const ChildResult& result : results) {
    text += std::to_string(result.status) + ":";
    for (const char c : result.output) {
      constexpr std::string_view kDigits = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(c);
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0xFu];
    }
    text += ";";
  }
  return text;
}

inline ChildResult decodeResult(const std::string& text, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index && start != std::string::npos; ++i) {
    start = text.find(';', start);
    start = start == std::string::npos ? start : start + 1;
  }
  ChildResult result;
  if (start == std::string::npos || start >= text.size()) {
    return result;
  }
  const std::size_t colon = text.find(':', start);
  const std::size_t end = text.find(';', start);
  result.status = std::atoi(text.substr(start, colon - start).c_str());
  for (std::size_t i = colon + 1; i + 1 < end; i += 2) {
    result.output += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  }
  return result;
}

template <typename Body>
ChildResult inChild(Body body) {
  std::vector<ChildResult>& earlier = earlierResults();
  const int call = static_cast<int>(earlier.size()) + 1;
  const std::string wanted = environmentValue("PROGONKA_CHILD_CALL");
  if (!wanted.empty()) {
    // The child: only the call it was started for runs; the earlier ones
    // give what they gave the parent.
    if (std::atoi(wanted.c_str()) != call) {
      earlier.push_back(decodeResult(environmentValue("PROGONKA_CHILD_RESULTS"), earlier.size()));
      return earlier.back();
    }
    const auto output = static_cast<std::uintptr_t>(
        std::strtoull(environmentValue("PROGONKA_CHILD_OUTPUT").c_str(), nullptr, 10));
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(output));
    body();
    ExitProcess(111);  // body did not end the process
  }
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (CreatePipe(&readEnd, &writeEnd, &inherited, 0) == 0) {
    ADD_FAILURE() << "CreatePipe";
    earlier.emplace_back();
    return {};
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  const HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherited, OPEN_EXISTING, 0, nullptr);
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::array<char, MAX_PATH> program{};
  GetModuleFileNameA(nullptr, program.data(), program.size());
  std::string commandLine = std::string("\"") + program.data() +
                            "\" --gtest_filter=" + info->test_suite_name() + "." + info->name();
  SetEnvironmentVariableA("PROGONKA_CHILD_CALL", std::to_string(call).c_str());
  SetEnvironmentVariableA("PROGONKA_CHILD_RESULTS", encodeResults(earlier).c_str());
  SetEnvironmentVariableA("PROGONKA_CHILD_OUTPUT",
                          std::to_string(reinterpret_cast<std::uintptr_t>(writeEnd)).c_str());
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = nul;  // the test framework's own report
  startup.hStdError = nul;
  PROCESS_INFORMATION process{};
  // Many test programs start side by side; a start refused for the moment
  // is tried again.
  BOOL started = FALSE;
  DWORD startError = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 20 && started == 0; ++attempt) {
    if (attempt > 0) {
      Sleep(50);
    }
    started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             nullptr, &startup, &process);
    startError = started != 0 ? ERROR_SUCCESS : GetLastError();
  }
  SetEnvironmentVariableA("PROGONKA_CHILD_CALL", nullptr);
  SetEnvironmentVariableA("PROGONKA_CHILD_RESULTS", nullptr);
  SetEnvironmentVariableA("PROGONKA_CHILD_OUTPUT", nullptr);
  CloseHandle(writeEnd);
  CloseHandle(nul);
  ChildResult result;
  if (started == 0) {
    ADD_FAILURE() << "CreateProcess: error " << startError;
    CloseHandle(readEnd);
    earlier.push_back(result);
    return result;
  }
  std::array<char, 256> chunk{};
  DWORD got = 0;
  while (ReadFile(readEnd, chunk.data(), chunk.size(), &got, nullptr) != 0 && got > 0) {
    result.output.append(chunk.data(), got);
  }
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  result.status = static_cast<int>(code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  earlier.push_back(result);
  return result;
}

#else

// Runs `body` in a child process with standard output into a pipe.
template <typename Body>
ChildResult inChild(Body body) {
  std::array<int, 2> pipeEnds{};
  if (pipe(pipeEnds.data()) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    body();
    _exit(111);  // body did not end the process
  }
  close(pipeEnds[1]);
  ChildResult result;
  std::array<char, 256> chunk{};
  ssize_t got = 0;
  while ((got = read(pipeEnds[0], chunk.data(), chunk.size())) > 0) {
    result.output.append(chunk.data(), static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  waitpid(pid, &result.status, 0);
  return result;
}

#endif

}  // namespace progonka::testing
