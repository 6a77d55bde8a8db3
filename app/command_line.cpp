#include "app/command_line.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <csignal>
#include <cstdio>
#include <string_view>

namespace progonka {
namespace {

// The texts are the same bytes on every host: a Windows C library opens the
// standard streams in text mode, which would put CR before each LF.
void useBinaryStreams() {
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
}

constexpr std::string_view kUsageText =
    "Usage: progonka [OPTION]\n"
    "Solve the built-in system of 30 linear equations by the sweep method, show\n"
    "the check of the first equation and the 30 unknowns, and write them to the\n"
#if defined(_WIN32)
    "result file D:\\result.txt, or to result.txt in the folder that\n"
    "PROGONKA_DRIVE_D names when it is set and not empty. The only input is the\n"
#else
    "result file D:\\result.txt: $PROGONKA_DRIVE_D/result.txt, or ./result.txt\n"
    "when PROGONKA_DRIVE_D is unset or empty. The only input is the\n"
#endif
    "keyboard: Enter after the check, one key after each of the last eight\n"
    "listing lines.\n"
    "\n"
    "  -h, --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Exit status: 0 after a complete run; the run-time error code, reported on\n"
    "standard output, after a failure; 255 after Ctrl-C; 2 for a wrong argument.\n"
#if defined(_WIN32)
    "See progonka.txt beside progonka.exe.\n";
#else
    "See progonka(1).\n";
#endif

// The version, the copyright line of LICENSE (PROGONKA_COPYRIGHT: its years
// and holders) and the licence, in the lines GNU programs print.
constexpr std::string_view kVersionText =
    "progonka " PROGONKA_VERSION
    "\n"
    "Copyright (C) " PROGONKA_COPYRIGHT
    ".\n"
    "License: MIT (Debian calls it Expat) <https://spdx.org/licenses/MIT.html>.\n"
    "This is free software: you may use, change and pass it on.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The text on standard output: 0, or 1 when it could not all be written
// (a pipe whose reader has gone included: no SIGPIPE ends the process).
int answer(std::string_view text) {
  useBinaryStreams();
#if defined(SIGPIPE)
  std::signal(SIGPIPE, SIG_IGN);
#endif
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
  const bool flushed = std::fflush(stdout) == 0;
  if (written == text.size() && flushed) {
    return 0;
  }
  std::fputs("progonka: write error on standard output\n", stderr);
  return 1;
}

// One line on standard error; control bytes in the argument show as '?', so
// that the line stays one.
int refuse(std::string_view what, std::string_view argument) {
  useBinaryStreams();
  std::fputs("progonka: ", stderr);
  std::fwrite(what.data(), 1, what.size(), stderr);
  std::fputs(" '", stderr);
  for (const char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    std::fputc(byte < 0x20 || byte == 0x7F ? '?' : c, stderr);
  }
  std::fputs("'; try 'progonka --help'\n", stderr);
  return 2;
}

}  // namespace

std::optional<int> answerArguments(std::span<char* const> arguments) {
  // Options act in their order, wherever they stand; a word that is not an
  // option (or one after "--") is refused only when no option has answered.
  bool optionsEnded = false;
  const char* operand = nullptr;
  for (const char* argument : arguments) {
    const std::string_view word(argument);
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      if (operand == nullptr) {
        operand = argument;
      }
    } else if (word == "--") {
      optionsEnded = true;
    } else if (word == "--help" || word == "-h") {
      return answer(kUsageText);
    } else if (word == "--version") {
      return answer(kVersionText);
    } else {
      return refuse("unrecognized option", word);
    }
  }
  if (operand != nullptr) {
    return refuse("unexpected argument", operand);
  }
  return std::nullopt;
}

}  // namespace progonka
