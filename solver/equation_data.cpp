/*
 * Holds the two global tables and gives them their starting values, constant diagonals, a computed
 * right-hand side and a zeroed expression table, which must be in place before the sweep reads
 * them.
 */
#include "solver/equation_data.h"

#include "console/console.h"
#include "solver/messages.h"
#include "solver/output.h"

namespace progonka {

EquationData equationData;
ExpressionTable expressionTable;

void initializeSystem() {
  clearScreen();
  writeMessage(kInitializing);

  EquationData& d = equationData;
  const Extended twentyTwo = extFromInt16(22);
  const Extended hundred = extFromInt16(100);
  const Extended fortySeven = extFromInt16(47);
  const Extended one = extFromInt16(1);

  for (std::int16_t i = 1; i <= 30; ++i) {
    const Extended index = extFromInt16(i);
    // The index divides here, so it starts at 1: rhs[1] is e^22, and rhs[30] is 30 * e^(22/30),
    // about 62.5.
    d.rhs[i] = index * extExp(twentyTwo / index);
    d.mainDiag[i] = hundred;
  }
  for (std::int16_t i = 1; i <= 29; ++i) {
    d.lowerDiag[i] = fortySeven;
    d.upperDiag[i] = fortySeven;
  }
  for (std::int16_t i = 1; i <= 11; ++i) {
    d.farLower[i] = one;
    d.farUpper[i] = one;
  }
  writeMessage(kPreparing);

  for (std::int16_t u = 0; u <= 30; ++u) {
    for (std::int16_t r = 0; r <= kLastRow; ++r) {
      // Back substitution adds into cells that no step has assigned before, so they must begin at
      // zero.
      expressionTable.cell(r, u) = Extended{};
    }
  }
  writeMessage(kCompleted);
}

}  // namespace progonka
