/*
 * Works out the left side of equation 1 again from the solution in row 0 of the table and prints
 * it above the right side for the user to compare. After a line of input the unknowns are listed
 * on the screen and written to the result file. It reads what the sweep leaves in expressionTable,
 * so the sweep must have finished.
 */
#include "solver/report.h"

#include "console/console.h"
#include "dos/textfile.h"
#include "extended/extended.h"
#include "format/fields.h"
#include "solver/equation_data.h"
#include "solver/messages.h"
#include "solver/output.h"

namespace progonka {

namespace {

constexpr std::int16_t kNumberWidth = 23;

FieldText numberField(Extended value) {
  return formatRealField(value, kNumberWidth);
}

// A number alone on a console line, checked as every statement is
// (solver/output.h).
void writeNumberLine(Extended value) {
  showField(numberField(value));
  writeConsoleLineEnd(consoleOutput);
  checkIo();
}

}  // namespace

void checkAndReport() {
  const EquationData& d = equationData;
  const ExpressionTable& table = expressionTable;

  writeMessage(kChecking);
  // Each operation rounds, so the parentheses are part of the result: another grouping may change
  // the last digits shown.
  const Extended leftSide =
      ((d.mainDiag[1] * table.cell(0, 1)) + (d.upperDiag[1] * table.cell(0, 2))) +
      (d.farUpper[1] * table.cell(0, 21));
  writeNumberLine(leftSide);
  writeNumberLine(d.rhs[1]);
  readLine(consoleInput);
  checkIo();  // a console statement's check, kept by rule (solver/output.h)

  clearScreen();
  writeMessage(kOutput);

  TextFile result;
  assignTextFile(result, kResultFileName);
  rewriteTextFile(result);
  checkIo();

  for (std::int16_t i = 1; i <= kLastRow; ++i) {
    // Formatted once, so screen and file carry the same digits; the "x1->" label goes to the
    // screen alone.
    const FieldText number = numberField(table.cell(0, i));
    showField(formatCharField('x', 0));
    showField(formatIntegerField(i, 0));
    showField(formatStringField("->", 0));
    showField(number);
    writeConsoleLineEnd(consoleOutput);
    checkIo();

    putField(result, number);
    writeLineEnd(result);
    checkIo();

    if (i >= kFirstPausedLine) {
      readKey();
    }
  }

  closeTextFile(result);
  checkIo();
}

}  // namespace progonka
