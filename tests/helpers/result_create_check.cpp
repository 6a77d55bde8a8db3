// Creates the result file "D:\result.txt" and checks the create, as the
// program does: with the drive mapped to a missing directory the check stops
// the program with run-time error 3 at the place just after the check.
#include "base/stop.h"
#include "dos/textfile.h"

int main() {
  progonka::startRuntime();
  progonka::TextFile file;
  progonka::assignTextFile(file, "D:\\result.txt");
  progonka::rewriteTextFile(file);
  progonka::checkIo();  // the failing check
  progonka::writeText(file, "created");
  progonka::writeLineEnd(file);
  progonka::checkIo();
  progonka::closeTextFile(file);
  progonka::checkIo();
  progonka::haltProgram(0);
}
