// The built-in system, its fill, and the sweep that solves it.
//
// The solution is checked three ways: bit for bit against the same sweep
// computed independently here with the x87's own 80-bit arithmetic (x86
// only); against the exact solution of the system with the stored
// right-hand sides (tests/data/exact_solution.txt, from
// tools/gen_exact_solution.py with exact rational arithmetic), to one part
// in 10^18; and against the decimal values the system is known to produce.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "extended/extended.h"
#include "extended/fpenv.h"
#include "format/fields.h"
#include "solver/equation_data.h"
#include "solver/sweep.h"
#include "test_support.h"

namespace progonka {
namespace {

constexpr int kUnknowns = 30;

using testing::hex;
using testing::identical;
using testing::readExtended;

// The committed data: stored right-hand sides and the exact-solution bounds.
struct ExactData {
  std::array<Extended, kUnknowns + 1> rhs{};
  std::array<Extended, kUnknowns + 1> low{};
  std::array<Extended, kUnknowns + 1> high{};
};

const ExactData& exactData() {
  static const ExactData data = [] {
    ExactData d;
    std::ifstream file(PROGONKA_TEST_DATA_DIR "/exact_solution.txt");
    EXPECT_TRUE(file.is_open());
    int rhsSeen = 0;
    int xSeen = 0;
    for (std::string line; std::getline(file, line);) {
      std::istringstream in(line);
      std::string kind;
      std::size_t index = 0;
      in >> kind >> index;
      if (kind == "rhs" && index >= 1 && index <= kUnknowns) {
        d.rhs[index] = readExtended(in);
        ++rhsSeen;
      } else if (kind == "x" && index >= 1 && index <= kUnknowns) {
        d.low[index] = readExtended(in);
        d.high[index] = readExtended(in);
        ++xSeen;
      }
    }
    EXPECT_EQ(rhsSeen, kUnknowns);
    EXPECT_EQ(xSeen, kUnknowns);
    return d;
  }();
  return data;
}

// The value in the system's own 15-digit text.
std::string shown(Extended v) {
  return std::string(formatRealField(v, 23).body());
}

const Extended kSentinel = extFromParts(0xABCDEF0123456789u, 0x4123);

// Fills the whole table (column 31 too) with a nonzero value.
void scribbleTable() {
  for (int r = 0; r <= kLastRow; ++r) {
    for (int u = 0; u <= kLastColumn; ++u) {
      expressionTable.cell(r, u) = kSentinel;
    }
  }
}

TEST(EquationData, InitializeFillsCoefficientsAndClearsTable) {
  scribbleTable();
  initializeSystem();
  const EquationData& d = equationData;
  for (int i = 1; i <= 30; ++i) {
    EXPECT_TRUE(identical(d.mainDiag[i], extFromInt32(100))) << i;
  }
  for (int i = 1; i <= 29; ++i) {
    EXPECT_TRUE(identical(d.lowerDiag[i], extFromInt32(47))) << i;
    EXPECT_TRUE(identical(d.upperDiag[i], extFromInt32(47))) << i;
  }
  for (int i = 1; i <= 11; ++i) {  // element 11 too, though no equation reads it
    EXPECT_TRUE(identical(d.farLower[i], extFromInt32(1))) << i;
    EXPECT_TRUE(identical(d.farUpper[i], extFromInt32(1))) << i;
  }
  for (int r = 0; r <= kLastRow; ++r) {
    for (int u = 0; u <= 30; ++u) {
      EXPECT_TRUE(identical(expressionTable.cell(r, u), Extended{})) << r << "," << u;
    }
    EXPECT_TRUE(identical(expressionTable.cell(r, 31), kSentinel)) << "column 31, row " << r;
  }
}

TEST(EquationData, RightHandSidesAreTheRoundedChainBitForBit) {
  initializeSystem();
  for (int i = 1; i <= 30; ++i) {
    EXPECT_EQ(hex(equationData.rhs[i]), hex(exactData().rhs[static_cast<std::size_t>(i)]))
        << "rhs[" << i << "]";
  }
}

// A value of the system in its own 15-digit text.
struct ShownCase {
  const char* name;
  int index;
  const char* text;
};

class RightHandSide : public ::testing::TestWithParam<ShownCase> {};

TEST_P(RightHandSide, KnownDecimalValue) {
  const ShownCase& c = GetParam();
  initializeSystem();
  EXPECT_EQ(shown(equationData.rhs[c.index]), c.text) << "rhs[" << c.index << "]";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RightHandSide,
    ::testing::Values(ShownCase{"Rhs1_EToThe22", 1, " 3.58491284613159E+0009"},
                      ShownCase{"Rhs2_TwoEToThe11", 2, " 1.19748283430396E+0005"},
                      // 11·e^2 = 81.27961708823715250...
                      ShownCase{"Rhs11_ElevenESquared", 11, " 8.12796170882372E+0001"},
                      ShownCase{"Rhs22_TwentyTwoE", 22, " 5.98022002260990E+0001"},
                      ShownCase{"Rhs30_ThirtyEToThe11Over15", 30, " 6.24602725223537E+0001"}),
    testing::caseName<ShownCase>);

TEST(EquationData, RightHandSidesFallThenRise) {
  initializeSystem();
  // Falling from rhs[1] to rhs[22], rising again to rhs[30].
  for (int i = 2; i <= 30; ++i) {
    const bool falling = i <= 22;
    EXPECT_EQ(extLess(equationData.rhs[i], equationData.rhs[i - 1]), falling) << i;
  }
}

// After every phase no expression holds its own unknown or an earlier one:
// T[r,u] is zero for 1 <= r <= u. Column 0 keeps its +0.
void expectTriangleZero(const char* after) {
  for (int u = 1; u <= 30; ++u) {
    for (int r = 1; r <= u; ++r) {
      EXPECT_TRUE(extEqual(expressionTable.cell(r, u), Extended{}))
          << "after " << after << ": T[" << r << "," << u << "]";
    }
  }
  for (int r = 0; r <= kLastRow; ++r) {
    EXPECT_TRUE(identical(expressionTable.cell(r, 0), Extended{})) << "column 0, row " << r;
  }
}

TEST(Sweep, TableShapeAfterEachPhase) {
  initializeSystem();
  for (int r = 0; r <= kLastRow; ++r) {
    expressionTable.cell(r, 31) = kSentinel;
  }
  struct Phase {
    const char* name;
    void (*run)();
  };
  constexpr std::array kPhases{
      Phase{"sweepRow1", sweepRow1}, Phase{"sweepRows2To19", sweepRows2To19},
      Phase{"sweepRow20", sweepRow20}, Phase{"sweepRows21To29", sweepRows21To29},
      Phase{"sweepRow30", sweepRow30}};
  for (const Phase& phase : kPhases) {
    phase.run();
    expectTriangleZero(phase.name);
  }
  // Solved: every coefficient cell is +0 (not -0), column 31 untouched.
  for (int u = 1; u <= 30; ++u) {
    for (int r = 1; r <= kLastRow; ++r) {
      EXPECT_TRUE(identical(expressionTable.cell(r, u), Extended{}))
          << "T[" << r << "," << u << "] = " << hex(expressionTable.cell(r, u));
    }
  }
  for (int r = 0; r <= kLastRow; ++r) {
    EXPECT_TRUE(identical(expressionTable.cell(r, 31), kSentinel)) << "column 31, row " << r;
  }
}

TEST(Sweep, SolutionWithinOnePartIn1e18OfExact) {
  initializeSystem();
  sweepAllPhases();
  for (std::size_t u = 1; u <= kUnknowns; ++u) {
    const Extended x = expressionTable.cell(0, static_cast<int>(u));
    EXPECT_TRUE(extLessEqual(exactData().low[u], x) && extLessEqual(x, exactData().high[u]))
        << "x(" << u << ") = " << hex(x) << ", allowed " << hex(exactData().low[u]) << " .. "
        << hex(exactData().high[u]);
  }
}

class Solution : public ::testing::TestWithParam<ShownCase> {};

TEST_P(Solution, KnownDecimalValue) {
  const ShownCase& c = GetParam();
  initializeSystem();
  sweepAllPhases();
  EXPECT_EQ(shown(expressionTable.cell(0, c.index)), c.text) << "x(" << c.index << ")";
}

INSTANTIATE_TEST_SUITE_P(Cases, Solution,
                         ::testing::Values(ShownCase{"X1", 1, " 5.35883977484233E+0007"},
                                           ShownCase{"X2", 2, "-3.76785097107783E+0007"},
                                           ShownCase{"X15", 15, " 1.96861550873511E+0004"},
                                           ShownCase{"X21", 21, "-3.03697230415760E+0006"},
                                           ShownCase{"X30", 30, " 3.30145577765221E+0005"}),
                         testing::caseName<ShownCase>);

TEST(Sweep, SolutionSigns) {
  initializeSystem();
  sweepAllPhases();
  // Signs alternate from x(1) positive, except that x(15) and x(16) are both
  // positive (so from x(16) on the odd ones are negative).
  for (int u = 1; u <= 30; ++u) {
    const bool positive = u <= 15 ? (u % 2 == 1) : (u % 2 == 0);
    EXPECT_EQ(extSign(expressionTable.cell(0, u)), !positive) << "x(" << u << ")";
  }
}

// Element 11 of farLower and farUpper is filled but belongs to no equation:
// a NaN there must not reach the solution.
TEST(Sweep, UnusedFarElementsAreNotRead) {
  initializeSystem();
  sweepAllPhases();
  std::array<Extended, kUnknowns + 1> plain{};
  for (int u = 1; u <= 30; ++u) {
    plain[static_cast<std::size_t>(u)] = expressionTable.cell(0, u);
  }
  initializeSystem();
  const Extended quietNaN = extFromParts(0xC000000000000000u, 0x7FFF);
  equationData.farLower[11] = quietNaN;
  equationData.farUpper[11] = quietNaN;
  sweepAllPhases();
  for (int u = 1; u <= 30; ++u) {
    EXPECT_TRUE(identical(expressionTable.cell(0, u), plain[static_cast<std::size_t>(u)]))
        << "x(" << u << ")";
  }
}

// substituteBack(k) on a small fixture with values exact in any order:
//   column k:  x(k) = 5 + 3·x(k+1) + 2·x(30)
//   column i<k: x(i) = 1 + 4·x(k) + 1·x(k+1)
// so afterwards x(i) = (4·5+1) + (4·3+1)·x(k+1) + (4·2)·x(30).
TEST(Sweep, SubstituteBackReplacesTheUnknownAndKeepsItsColumn) {
  constexpr std::int16_t k = 7;
  initializeSystem();
  ExpressionTable& t = expressionTable;
  t.cell(0, k) = extFromInt32(5);
  t.cell(k + 1, k) = extFromInt32(3);
  t.cell(30, k) = extFromInt32(2);
  for (int i = 1; i < k; ++i) {
    t.cell(0, i) = extFromInt32(1);
    t.cell(k, i) = extFromInt32(4);
    t.cell(k + 1, i) = extFromInt32(1);
  }
  t.cell(0, k + 1) = kSentinel;  // a later column: not touched
  const ExpressionTable before = t;

  substituteBack(k);

  // Column 0, column k itself and every later column keep their cells.
  for (int r = 0; r <= kLastRow; ++r) {
    for (int u = 0; u <= kLastColumn; ++u) {
      if (u == 0 || u >= k) {
        EXPECT_TRUE(identical(t.cell(r, u), before.cell(r, u))) << r << "," << u;
      }
    }
  }
  for (int i = 1; i < k; ++i) {
    for (int r = 0; r <= kLastRow; ++r) {
      Extended want{};
      if (r == 0) {
        want = extFromInt32(21);
      } else if (r == k + 1) {
        want = extFromInt32(13);
      } else if (r == 30) {
        want = extFromInt32(8);
      }
      EXPECT_TRUE(identical(t.cell(r, i), want))
          << "T[" << r << "," << i << "] = " << hex(t.cell(r, i));
    }
  }
}

TEST(Sweep, SubstituteBackBelowOneDoesNothing) {
  initializeSystem();
  scribbleTable();
  const ExpressionTable before = expressionTable;
  substituteBack(0);
  substituteBack(-1);
  for (int r = 0; r <= kLastRow; ++r) {
    for (int u = 0; u <= kLastColumn; ++u) {
      EXPECT_TRUE(identical(expressionTable.cell(r, u), before.cell(r, u))) << r << "," << u;
    }
  }
}

// substituteBack(k) as its formula reads, every step computed.
void substituteBackStepByStep(ExpressionTable& t, int k) {
  for (int i = 1; i <= k; ++i) {
    for (int j = 0; j <= kLastRow; ++j) {
      if (j != k) {
        t.cell(j, i) = (t.cell(k, i) * t.cell(j, k)) + t.cell(j, i);
      }
    }
    t.cell(k, i) = Extended{};
  }
}

// The table after substituteBack(k) and the flags it raised (every
// exception masked), against every step computed.
void expectSameAsStepByStep(int k, const char* what) {
  const FpMaskAllScope scope;
  ExpressionTable expected = expressionTable;
  fpClearFlags();
  substituteBackStepByStep(expected, k);
  const std::uint8_t expectedFlags = fpFlags();
  fpClearFlags();
  substituteBack(static_cast<std::int16_t>(k));
  EXPECT_EQ(fpFlags(), expectedFlags) << what;
  for (int r = 0; r <= kLastRow; ++r) {
    for (int u = 0; u <= kLastColumn; ++u) {
      EXPECT_TRUE(identical(expected.cell(r, u), expressionTable.cell(r, u)))
          << what << ": T[" << r << "," << u << "]";
    }
  }
}

const Extended kPlusZero{};
const Extended kMinusZero = extFromParts(0, 0x8000);
const Extended kInfinity = extFromParts(0x8000000000000000u, 0x7FFF);
const Extended kQuietNaN = extFromParts(0xC000000000000000u, 0x7FFF);
const Extended kSignallingNaN = extFromParts(0x8000000000000001u, 0x7FFF);
const Extended kUnnormal = extFromParts(0x4000000000000000u, 0x4000);
const Extended kDenormal = extFromParts(0x0000000012345678u, 0);
const Extended kPseudoDenormal = extFromParts(0x8000000000000001u, 0);

// One planted step T[j,i] := (T[k,i] * T[j,k]) + T[j,i] in a table of the
// built-in run's kind, where the product or the cell is of a kind whose
// step must not be skipped, or may be.
struct PlantedStep {
  const char* name;
  Extended factor;  // T[k,i]
  Extended term;    // T[j,k]
  Extended cell;    // T[j,i]
};

class SubstituteBackSkip : public ::testing::TestWithParam<PlantedStep> {};

TEST_P(SubstituteBackSkip, GivesEveryStepsResultAndFlags) {
  const PlantedStep& c = GetParam();
  constexpr int k = 12;
  constexpr int i = 4;
  constexpr int j = 25;
  initializeSystem();
  ExpressionTable& t = expressionTable;
  // Column k: a constant and two coefficients, as the sweep leaves it.
  t.cell(0, k) = extFromInt32(5);
  t.cell(k + 1, k) = extFromInt32(-3);
  t.cell(30, k) = extFromInt32(7);
  for (int u = 1; u < k; ++u) {
    t.cell(0, u) = extFromInt32(u);
    t.cell(k, u) = extFromInt32(2 * u - 9);  // zero for none, negative for some
    t.cell(j, u) = extFromInt32(-u);
  }
  t.cell(k, i) = c.factor;
  t.cell(j, k) = c.term;
  t.cell(j, i) = c.cell;
  expectSameAsStepByStep(k, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SubstituteBackSkip,
    ::testing::Values(
        PlantedStep{"MinusZeroCellPlusZeroProduct", kPlusZero, extFromInt32(3), kMinusZero},
        PlantedStep{"MinusZeroCellMinusZeroProduct", kMinusZero, extFromInt32(3), kMinusZero},
        PlantedStep{"MinusZeroCellZeroTerm", extFromInt32(2), kPlusZero, kMinusZero},
        PlantedStep{"MinusZeroCellNegativeZeroTerm", extFromInt32(-2), kMinusZero, kMinusZero},
        PlantedStep{"ZeroFactorInfiniteTerm", kPlusZero, kInfinity, extFromInt32(1)},
        PlantedStep{"ZeroFactorNaNTerm", kMinusZero, kQuietNaN, extFromInt32(1)},
        PlantedStep{"ZeroFactorUnnormalTerm", kPlusZero, kUnnormal, kPlusZero},
        PlantedStep{"InfiniteFactorZeroTerm", kInfinity, kPlusZero, extFromInt32(1)},
        PlantedStep{"NaNFactorZeroTerm", kQuietNaN, kPlusZero, kPlusZero},
        PlantedStep{"SignallingCellZeroProduct", kPlusZero, extFromInt32(2), kSignallingNaN},
        PlantedStep{"UnnormalCellZeroProduct", extFromInt32(2), kPlusZero, kUnnormal},
        PlantedStep{"PseudoDenormalCellZeroProduct", kPlusZero, extFromInt32(2), kPseudoDenormal},
        PlantedStep{"DenormalCellZeroProduct", kPlusZero, extFromInt32(2), kDenormal},
        PlantedStep{"InfiniteCellZeroProduct", kPlusZero, extFromInt32(2), kInfinity},
        PlantedStep{"DenormalFactorZeroTerm", kDenormal, kPlusZero, extFromInt32(1)},
        PlantedStep{"DenormalTermZeroFactor", kPlusZero, kDenormal, kMinusZero},
        PlantedStep{"NonzeroTermInAZeroRow", extFromInt32(3), extFromInt32(11), kPlusZero},
        PlantedStep{"NonzeroProductOnMinusZero", extFromInt32(3), extFromInt32(-11), kMinusZero},
        PlantedStep{"ProductCancelsTheCell", extFromInt32(3), extFromInt32(-11), extFromInt32(33)}),
    testing::caseName<PlantedStep>);

// Whole tables of mixed kinds, zeros of both signs above all, against every
// step computed, for every k.
TEST(SubstituteBack, MixedTablesGiveEveryStepsResultAndFlags) {
  const std::array<Extended, 12> kinds{kPlusZero,      kPlusZero,       kPlusZero, kMinusZero,
                                       kMinusZero,     kDenormal,       kInfinity, kQuietNaN,
                                       kSignallingNaN, kPseudoDenormal, kUnnormal, kPlusZero};
  std::mt19937 rng(0x5B17u);
  for (int k = 1; k <= 30; ++k) {
    for (int round = 0; round < 4; ++round) {
      for (int r = 0; r <= kLastRow; ++r) {
        for (int u = 0; u <= kLastColumn; ++u) {
          const auto pick = static_cast<std::size_t>(rng() % 40u);
          expressionTable.cell(r, u) =
              pick < kinds.size() ? kinds[pick]
                                  : extFromInt32(static_cast<std::int32_t>(rng() % 2001u) - 1000);
        }
      }
      expectSameAsStepByStep(k, "mixed table");
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
static_assert(LDBL_MANT_DIG == 64, "long double is the x87 80-bit format here");

// The x87 keeps 64-bit precision and rounding to nearest by default, so each
// long double operation below rounds exactly as one extended operation.
using X87 = long double;

using testing::fromLongDouble;
using testing::toLongDouble;

using X87Table = std::array<std::array<X87, 31>, 31>;  // [row][column], columns 0..30

void x87Eliminate(X87Table& t, std::size_t k) {
  for (std::size_t i = 1; i <= k; ++i) {
    for (std::size_t j = 0; j <= 30; ++j) {
      if (j != k) {
        t[j][i] = t[k][i] * t[j][k] + t[j][i];
      }
    }
    t[k][i] = 0;
  }
}

// The sweep with the built-in coefficients (100 on the diagonal, 47 beside
// it, 1 twenty places away) and the right-hand sides given, equations 1 to
// `last` with their substitutions.
X87Table x87SweepTo(const std::array<X87, 31>& b, std::size_t last) {
  const X87 diag = 100;
  const X87 side = 47;
  const X87 far = 1;
  X87Table t{};
  t[0][1] = b[1] / diag;
  t[2][1] = -side / diag;
  t[21][1] = -far / diag;
  for (std::size_t k = 2; k <= last; ++k) {
    if (k <= 20) {
      const X87 pivot = side * t[k][k - 1] + diag;
      t[0][k] = (b[k] - side * t[0][k - 1]) / pivot;
      if (k <= 19) {
        t[k + 1][k] = -side / pivot;
        for (std::size_t m = 21; m <= 30 && m <= k + 19; ++m) {
          t[m][k] = (-side * t[m][k - 1]) / pivot;
        }
        if (k <= 10) {
          t[k + 20][k] = -far / pivot;
        }
      } else {
        t[21][20] = -(side * t[21][19] + side) / pivot;
        for (std::size_t m = 22; m <= 30; ++m) {
          t[m][20] = (-side * t[m][19]) / pivot;
        }
      }
    } else {
      const X87 pivot = (far * t[k][k - 20] + side * t[k][k - 1]) + diag;
      t[0][k] = ((b[k] - far * t[0][k - 20]) - side * t[0][k - 1]) / pivot;
      if (k <= 29) {
        t[k + 1][k] = -((far * t[k + 1][k - 20] + side) + side * t[k + 1][k - 1]) / pivot;
        for (std::size_t m = k + 2; m <= 30; ++m) {
          t[m][k] = -(far * t[m][k - 20] + side * t[m][k - 1]) / pivot;
        }
      }
    }
    x87Eliminate(t, k);
  }
  return t;
}

// Every cell of columns 1..30, after each phase, bit for bit.
TEST(Sweep, TableMatchesX87ReferenceAfterEachPhase) {
  std::array<X87, 31> b{};
  for (std::size_t i = 1; i <= kUnknowns; ++i) {
    b[i] = toLongDouble(exactData().rhs[i]);
  }
  struct Phase {
    void (*run)();
    std::size_t lastEquation;
  };
  constexpr std::array kPhases{Phase{sweepRow1, 1}, Phase{sweepRows2To19, 19},
                               Phase{sweepRow20, 20}, Phase{sweepRows21To29, 29},
                               Phase{sweepRow30, 30}};
  initializeSystem();
  for (const Phase& phase : kPhases) {
    phase.run();
    const X87Table want = x87SweepTo(b, phase.lastEquation);
    for (std::size_t r = 0; r <= 30; ++r) {
      for (std::size_t u = 1; u <= 30; ++u) {
        EXPECT_EQ(hex(expressionTable.cell(static_cast<int>(r), static_cast<int>(u))),
                  hex(fromLongDouble(want[r][u])))
            << "after equation " << phase.lastEquation << ": T[" << r << "," << u << "]";
      }
    }
  }
}
#endif

}  // namespace
}  // namespace progonka
