// The built-in system of 30 equations and the working table of the sweep.
//
// Both are static storage with one instance each (equationData,
// expressionTable), alive for the whole run and read and written directly by
// the sweep and the report.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "extended/extended.h"

namespace progonka {

// A one-dimensional array of extended reals indexed from kLow to kHigh,
// both included. Indexes are 16-bit signed values; the accessor takes the
// promoted int so that expressions such as k - 1 need no cast.
template <std::int16_t kLow, std::int16_t kHigh>
struct RealArray {
  static_assert(kLow <= kHigh);
  static constexpr std::int16_t low = kLow;
  static constexpr std::int16_t high = kHigh;

  std::array<Extended, static_cast<std::size_t>(kHigh - kLow + 1)> cells{};

  Extended& operator[](int index) {
    assert(index >= kLow && index <= kHigh);
    return cells[static_cast<std::size_t>(index - kLow)];
  }
  const Extended& operator[](int index) const {
    assert(index >= kLow && index <= kHigh);
    return cells[static_cast<std::size_t>(index - kLow)];
  }
};

// Equation k (k = 1..30) reads, where the unknown exists:
//   farLower[k-20]·x(k-20) + lowerDiag[k-1]·x(k-1) + mainDiag[k]·x(k)
//   + upperDiag[k]·x(k+1) + farUpper[k]·x(k+20) = rhs[k]
// Element 11 of farLower and farUpper is filled but never read.
struct EquationData {
  RealArray<1, 11> farLower;
  RealArray<1, 29> lowerDiag;
  RealArray<1, 30> mainDiag;
  RealArray<1, 29> upperDiag;
  RealArray<1, 11> farUpper;
  RealArray<1, 30> rhs;
};

inline constexpr std::int16_t kLastRow = 30;
inline constexpr std::int16_t kLastColumn = 31;

// Column u (1..30) is the current expression of x(u):
//   x(u) = T[0,u] + T[1,u]·x(1) + ... + T[30,u]·x(30).
// Column 0 is only cleared; column 31 is never touched.
struct ExpressionTable {
  std::array<std::array<Extended, kLastColumn + 1>, kLastRow + 1> rows{};

  // T[row, column]
  Extended& cell(int row, int column) {
    assert(row >= 0 && row <= kLastRow && column >= 0 && column <= kLastColumn);
    return rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  }
  const Extended& cell(int row, int column) const {
    assert(row >= 0 && row <= kLastRow && column >= 0 && column <= kLastColumn);
    return rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  }
};

extern EquationData equationData;
extern ExpressionTable expressionTable;

// Clears the screen, fills equationData, clears columns 0..30 of
// expressionTable, with its three progress messages.
void initializeSystem();

}  // namespace progonka
