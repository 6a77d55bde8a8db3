#include "solver/sweep.h"

#include <bit>
#include <span>

#include "extended/extended.h"
#include "solver/equation_data.h"
#include "solver/messages.h"
#include "solver/output.h"

// Every formula below is written in the exact grouping it is evaluated in:
// each *, +, - and / is one rounded extended operation, and a unary minus is
// an exact negation. Loops count upward and include both bounds.

namespace progonka {

namespace {

// T[row, column] of the expression table.
Extended& t(int row, int column) {
  return expressionTable.cell(row, column);
}

}  // namespace

// Each step is T[j,i] := (T[k,i] * T[j,k]) + T[j,i]. Each reads the table as
// it was before the pass (only step j,i writes T[j,i], and row k is cleared
// after its column's steps), so the steps that change nothing and raise
// nothing, those whose product is an exact zero that the cell absorbs
// (extended.h), are known beforehand and are not computed. Every other step
// is, in order.
void substituteBack(std::int16_t k) {
  if (k < 1) {
    return;  // no pass
  }
  constexpr std::uint32_t kEveryRow = (2u << kLastRow) - 1u;
  const std::uint32_t rows = kEveryRow & ~(1u << k);
  ZeroProductTerms terms;
  for (int j = 0; j <= kLastRow; ++j) {
    extNoteTerm(terms, j, t(j, k));
  }
  // The rows of a zero term whose cells all absorb a zero: their steps
  // change nothing wherever the factor is finite.
  std::uint32_t absorbing = 0;
  for (std::uint32_t left = rows & terms.zeros; left != 0; left &= left - 1u) {
    const int j = std::countr_zero(left);
    const auto cells = std::span<const Extended>(expressionTable.rows[static_cast<std::size_t>(j)])
                           .subspan(1, static_cast<std::size_t>(k));  // T[j,1..k]
    absorbing |= extAllAbsorbZero(cells) ? 1u << j : 0u;
  }
  for (int i = 1; i <= k; ++i) {
    const Extended factor = t(k, i);
    const std::uint32_t zeroProducts = rows & extZeroProducts(terms, factor);
    std::uint32_t steps = rows & ~(zeroProducts & absorbing);
    for (std::uint32_t left = zeroProducts & ~absorbing; left != 0; left &= left - 1u) {
      const int j = std::countr_zero(left);
      steps &= extAbsorbsZero(t(j, i)) ? ~(1u << j) : ~0u;
    }
    // The same steps in either branch; in the first the factor is known to
    // be normal, so that its test leaves the loop.
    if (extIsNormal(factor)) {
      for (; steps != 0; steps &= steps - 1u) {
        const int j = std::countr_zero(steps);
        Extended& cell = t(j, i);
        cell = extMulThenAdd(factor, t(j, k), cell);  // (factor * term) + cell
      }
    } else {
      for (; steps != 0; steps &= steps - 1u) {
        const int j = std::countr_zero(steps);
        Extended& cell = t(j, i);
        cell = (factor * t(j, k)) + cell;
      }
    }
    t(k, i) = Extended{};
  }
}

void sweepRow1() {
  const EquationData& d = equationData;
  t(0, 1) = d.rhs[1] / d.mainDiag[1];
  t(2, 1) = (-d.upperDiag[1]) / d.mainDiag[1];
  t(21, 1) = (-d.farUpper[1]) / d.mainDiag[1];
}

void sweepRows2To19() {
  const EquationData& d = equationData;
  for (std::int16_t k = 2; k <= 19; ++k) {
    const Extended l = d.lowerDiag[k - 1];
    const Extended pivot = (l * t(k, k - 1)) + d.mainDiag[k];
    t(0, k) = (d.rhs[k] - (l * t(0, k - 1))) / pivot;
    t(k + 1, k) = (-d.upperDiag[k]) / pivot;
    for (std::int16_t m = 1; m <= k - 1; ++m) {
      if (m + 20 <= 30) {
        t(m + 20, k) = ((-l) * t(m + 20, k - 1)) / pivot;
      }
    }
    if (k + 20 <= 30) {
      t(k + 20, k) = (-d.farUpper[k]) / pivot;
    }
    substituteBack(k);
  }
}

void sweepRow20() {
  const EquationData& d = equationData;
  const Extended l = d.lowerDiag[19];
  const Extended pivot = (l * t(20, 19)) + d.mainDiag[20];
  t(0, 20) = (d.rhs[20] - (l * t(0, 19))) / pivot;
  t(21, 20) = (-((l * t(21, 19)) + d.upperDiag[20])) / pivot;
  for (std::int16_t m = 22; m <= 30; ++m) {
    t(m, 20) = ((-l) * t(m, 19)) / pivot;
  }
  writeMessage(kCompleted);
  substituteBack(20);
}

void sweepRows21To29() {
  const EquationData& d = equationData;
  for (std::int16_t k = 21; k <= 29; ++k) {
    const Extended r = d.farLower[k - 20];
    const Extended l = d.lowerDiag[k - 1];
    const Extended pivot = ((r * t(k, k - 20)) + (l * t(k, k - 1))) + d.mainDiag[k];
    t(0, k) = ((d.rhs[k] - (r * t(0, k - 20))) - (l * t(0, k - 1))) / pivot;
    t(k + 1, k) = (-(((r * t(k + 1, k - 20)) + d.upperDiag[k]) + (l * t(k + 1, k - 1)))) / pivot;
    for (auto m = static_cast<std::int16_t>(k + 2); m <= 30; ++m) {
      t(m, k) = (-((r * t(m, k - 20)) + (l * t(m, k - 1)))) / pivot;
    }
    substituteBack(k);
  }
}

void sweepRow30() {
  const EquationData& d = equationData;
  const Extended r = d.farLower[10];
  const Extended l = d.lowerDiag[29];
  const Extended pivot = ((r * t(30, 10)) + (l * t(30, 29))) + d.mainDiag[30];
  t(0, 30) = ((d.rhs[30] - (r * t(0, 10))) - (l * t(0, 29))) / pivot;
  substituteBack(30);
  writeMessage(kTargetDone);
}

void sweepAllPhases() {
  sweepRow1();
  sweepRows2To19();
  sweepRow20();
  sweepRows21To29();
  sweepRow30();
}

}  // namespace progonka
