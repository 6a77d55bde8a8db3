// Writes part of the result file "D:\result.txt" (three blocks written, some
// bytes still buffered), then waits for a key at the console. A key lets it
// finish the file; Ctrl-C or a signal at the wait must leave the previous
// file as it was and no temporary file behind.
#include <string_view>

#include "base/stop.h"
#include "console/console.h"
#include "dos/textfile.h"

int main() {
  using namespace progonka;
  startRuntime();
  startConsole();
  TextFile file;
  assignTextFile(file, "D:\\result.txt");
  rewriteTextFile(file);
  checkIo();
  for (int line = 1; line <= 20; ++line) {
    writeText(file, std::string_view{"partial result line\r\n"});
    checkIo();
  }
  writeConsoleText(consoleOutput, "waiting");
  writeConsoleLineEnd(consoleOutput);
  readKey();
  writeText(file, "last line");
  writeLineEnd(file);
  checkIo();
  closeTextFile(file);
  checkIo();
  writeConsoleText(consoleOutput, "closed");
  writeConsoleLineEnd(consoleOutput);
  haltProgram(0);
}
