// The command line. The program runs with no argument; --help (-h) and
// --version are answered without a run, and anything else is refused.
#pragma once

#include <optional>
#include <span>

namespace progonka {

// Answers the arguments after the program's name, as GNU programs do, and
// gives the exit code when there is no run: 0 after the usage or the version
// on standard output (1 if that cannot be written), 2 after one line on
// standard error naming --help. Nothing (run the program) when there is no
// argument, or only the "--" that ends the options. Neither the console nor a
// file is touched.
std::optional<int> answerArguments(std::span<char* const> arguments);

}  // namespace progonka
