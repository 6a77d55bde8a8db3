// The whole computation of a run (the data of the system, then the five
// sweep phases) written once more for any real type, in the same formulas,
// grouping and order as the solver: with Extended it gives the solver's bits,
// with the x87's long double the hardware's time for the same work. The
// console messages of a run are replaced by a callable `say` that gets their
// lengths in bytes, so that a benchmark can do the same console work.
//
// `step` sees the three operands of every elimination step
// T[j,i] = (T[k,i] * T[j,k]) + T[j,i] before it is done.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace progonka::bench {

template <typename Real>
struct SweepModel {
  static constexpr int kRows = 31;
  static constexpr int kColumns = 32;

  std::array<Real, 12> farLower{};
  std::array<Real, 30> lowerDiag{};
  std::array<Real, 31> mainDiag{};
  std::array<Real, 30> upperDiag{};
  std::array<Real, 12> farUpper{};
  std::array<Real, 31> rhs{};
  std::array<std::array<Real, kColumns>, kRows> table{};

  Real& t(int row, int column) {
    return table[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  }
};

// Lengths of the run's messages in bytes, in the order they are written.
inline constexpr std::array<std::size_t, 5> kMessageLengths{15, 31, 11, 11, 16};

template <typename Real, typename Step>
void substituteBackModel(SweepModel<Real>& s, int k, Step& step) {
  for (int i = 1; i <= k; ++i) {
    for (int j = 0; j <= 30; ++j) {
      if (j == k) {
        continue;
      }
      step(s.t(k, i), s.t(j, k), s.t(j, i));
      s.t(j, i) = (s.t(k, i) * s.t(j, k)) + s.t(j, i);
    }
    s.t(k, i) = Real{};
  }
}

// GCC 14 and later, inlining a step that grows a vector, take the index
// k - 20 of the rows 21 to 29 for one that may reach 20 (-Warray-bounds).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

// Arith supplies Real fromInt(int) and Real exp(Real).
template <typename Real, typename Arith, typename Say, typename Step>
void runModel(SweepModel<Real>& s, Say&& say, Step&& step) {
  auto u = [](std::array<Real, 12>& a, int i) -> Real& { return a[static_cast<std::size_t>(i)]; };
  auto v30 = [](std::array<Real, 30>& a, int i) -> Real& { return a[static_cast<std::size_t>(i)]; };
  auto v31 = [](std::array<Real, 31>& a, int i) -> Real& { return a[static_cast<std::size_t>(i)]; };

  // initializeSystem
  say(kMessageLengths[0]);
  const Real twentyTwo = Arith::fromInt(22);
  const Real hundred = Arith::fromInt(100);
  const Real fortySeven = Arith::fromInt(47);
  const Real one = Arith::fromInt(1);
  for (int i = 1; i <= 30; ++i) {
    const Real index = Arith::fromInt(i);
    v31(s.rhs, i) = index * Arith::exp(twentyTwo / index);
    v31(s.mainDiag, i) = hundred;
  }
  for (int i = 1; i <= 29; ++i) {
    v30(s.lowerDiag, i) = fortySeven;
    v30(s.upperDiag, i) = fortySeven;
  }
  for (int i = 1; i <= 11; ++i) {
    u(s.farLower, i) = one;
    u(s.farUpper, i) = one;
  }
  say(kMessageLengths[1]);
  for (int c = 0; c <= 30; ++c) {
    for (int r = 0; r <= 30; ++r) {
      s.t(r, c) = Real{};
    }
  }
  say(kMessageLengths[2]);

  // sweepRow1
  s.t(0, 1) = v31(s.rhs, 1) / v31(s.mainDiag, 1);
  s.t(2, 1) = (-v30(s.upperDiag, 1)) / v31(s.mainDiag, 1);
  s.t(21, 1) = (-u(s.farUpper, 1)) / v31(s.mainDiag, 1);

  // sweepRows2To19
  for (int k = 2; k <= 19; ++k) {
    const Real l = v30(s.lowerDiag, k - 1);
    const Real pivot = (l * s.t(k, k - 1)) + v31(s.mainDiag, k);
    s.t(0, k) = (v31(s.rhs, k) - (l * s.t(0, k - 1))) / pivot;
    s.t(k + 1, k) = (-v30(s.upperDiag, k)) / pivot;
    for (int m = 1; m <= k - 1; ++m) {
      if (m + 20 <= 30) {
        s.t(m + 20, k) = ((-l) * s.t(m + 20, k - 1)) / pivot;
      }
    }
    if (k + 20 <= 30) {
      s.t(k + 20, k) = (-u(s.farUpper, k)) / pivot;
    }
    substituteBackModel<Real>(s, k, step);
  }

  // sweepRow20
  {
    const Real l = v30(s.lowerDiag, 19);
    const Real pivot = (l * s.t(20, 19)) + v31(s.mainDiag, 20);
    s.t(0, 20) = (v31(s.rhs, 20) - (l * s.t(0, 19))) / pivot;
    s.t(21, 20) = (-((l * s.t(21, 19)) + v30(s.upperDiag, 20))) / pivot;
    for (int m = 22; m <= 30; ++m) {
      s.t(m, 20) = ((-l) * s.t(m, 19)) / pivot;
    }
    say(kMessageLengths[3]);
    substituteBackModel<Real>(s, 20, step);
  }

  // sweepRows21To29
  for (int k = 21; k <= 29; ++k) {
    const Real r = u(s.farLower, k - 20);
    const Real l = v30(s.lowerDiag, k - 1);
    const Real pivot = ((r * s.t(k, k - 20)) + (l * s.t(k, k - 1))) + v31(s.mainDiag, k);
    s.t(0, k) = ((v31(s.rhs, k) - (r * s.t(0, k - 20))) - (l * s.t(0, k - 1))) / pivot;
    s.t(k + 1, k) =
        (-(((r * s.t(k + 1, k - 20)) + v30(s.upperDiag, k)) + (l * s.t(k + 1, k - 1)))) / pivot;
    for (int m = k + 2; m <= 30; ++m) {
      s.t(m, k) = (-((r * s.t(m, k - 20)) + (l * s.t(m, k - 1)))) / pivot;
    }
    substituteBackModel<Real>(s, k, step);
  }

  // sweepRow30
  {
    const Real r = u(s.farLower, 10);
    const Real l = v30(s.lowerDiag, 29);
    const Real pivot = ((r * s.t(30, 10)) + (l * s.t(30, 29))) + v31(s.mainDiag, 30);
    s.t(0, 30) = ((v31(s.rhs, 30) - (r * s.t(0, 10))) - (l * s.t(0, 29))) / pivot;
    substituteBackModel<Real>(s, 30, step);
    say(kMessageLengths[4]);
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace progonka::bench
