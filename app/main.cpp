/*
 * Hands the arguments to the command line first and starts the run only when no exit code comes
 * back.
 */
#include <cstddef>
#include <optional>
#include <span>

#include "app/command_line.h"
#include "solver/program.h"

int main(int argc, char* argv[]) {
  // With argc 0 the cast of argc - 1 would give a huge length, hence the empty span.
  const std::span<char* const> arguments =
      argc > 1 ? std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1))
               : std::span<char* const>();
  if (const std::optional<int> code = progonka::answerArguments(arguments)) {
    return *code;
  }
  progonka::runProgram();
}
