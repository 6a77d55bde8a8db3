// Running a piece of a test in a child process, for code that ends the
// process (a stop with its report, a signal) so that the test can look at
// the exit status and at what went to standard output, and a place in the
// program image as the stop reports it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>

extern "C" const char __executable_start;

namespace progonka::testing {

// The address `offset` bytes after the start of the program image.
inline const void* atImageOffset(std::uintptr_t offset) {
  return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(&__executable_start) +
                                       offset);
}

struct ChildResult {
  int status = 0;
  std::string output;  // what the child wrote to its standard output
};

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

}  // namespace progonka::testing
