#include "solver/equation_data.h"

#include <string_view>

#include "console/console.h"
#include "solver/message.h"

namespace progonka {

EquationData equationData;
ExpressionTable expressionTable;

namespace {

// Messages, code page 866.
// "Инициализация.."
constexpr std::string_view kInitializing = "\x88\xAD\xA8\xE6\xA8\xA0\xAB\xA8\xA7\xA0\xE6\xA8\xEF..";
// The control byte 0x1C, then "> Подготовка мультииндексов .." (31 bytes).
constexpr std::string_view kPreparing =
    "\x1C> \x8F\xAE\xA4\xA3\xAE\xE2\xAE\xA2\xAA\xA0 "
    "\xAC\xE3\xAB\xEC\xE2\xA8\xA8\xAD\xA4\xA5\xAA\xE1\xAE\xA2 ..";
static_assert(kPreparing.size() == 31);
constexpr std::string_view kCompleted = "Completed..";

}  // namespace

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
      expressionTable.cell(r, u) = Extended{};
    }
  }
  writeMessage(kCompleted);
}

}  // namespace progonka
