// The software extended arithmetic against the x87's long double: the
// elimination's inner step T[j,i] = (T[k,i] * T[j,k]) + T[j,i], on normal
// operands over a 31 by 32 table and on the operands a run really meets (its
// zeros included), and each operation on its own. After the runs the time of
// each software benchmark is printed as a multiple of the hardware's.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>

#include <cmath>
#include <type_traits>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/sweep_model.h"
#include "extended/extended.h"

namespace {

using progonka::Extended;

constexpr int kRows = 31;
constexpr int kColumns = 32;
constexpr int kOperands = 1024;

// Values of the table: row 0 (the pivot row) near 1, the multipliers in
// column 0 small, the rest near 1, so that many repeated steps stay far from
// overflow.
template <typename Real>
using Table = std::array<std::array<Real, kColumns>, kRows>;

Extended decimalFraction(std::int32_t numerator, std::int32_t denominator) {
  return progonka::extFromInt32(numerator) / progonka::extFromInt32(denominator);
}

// The constant seed makes each call return the same table, which lets hardwareTable convert the
// same numbers without sharing storage.
Table<Extended> softwareTable() {
  Table<Extended> table{};
  std::mt19937 rng(2024);
  for (int j = 0; j < kRows; ++j) {
    for (int i = 0; i < kColumns; ++i) {
      // The remainder is 0 to 20000 and is cast before 10000 is taken off, as unsigned arithmetic
      // would wrap below zero; the numerator runs from -10000 to 10000.
      const auto numerator = static_cast<std::int32_t>(rng() % 20001u) - 10000;
      // A multiplier is at most 10000 / 10000000 = 0.001 in size and any other entry at most 10000
      // / 7919, about 1.26, so one step moves an entry by at most about 0.00126.
      table[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] =
          decimalFraction(numerator, i == 0 && j != 0 ? 10000000 : 7919);
    }
  }
  return table;
}

// One elimination step (factor * b) + c as the sweep computes it: the
// software's through extMulThenAdd, the product handed to the sum as parts.
template <typename Real>
[[gnu::always_inline]] inline Real stepOf(Real factor, Real b, Real c) {
  if constexpr (std::is_same_v<Real, Extended>) {
    return progonka::extMulThenAdd(factor, b, c);
  } else {
    return (factor * b) + c;
  }
}

// Row 0 and column 0 are only read, so every call applies the same multipliers to the same pivot
// row, and the entries drift by a steady amount per call instead of growing geometrically.
template <typename Real>
void eliminationStep(Table<Real>& t) {
  const std::array<Real, kColumns>& pivot = t[0];
  for (std::size_t j = 1; j < kRows; ++j) {
    const Real multiplier = t[j][0];
    for (std::size_t i = 1; i < kColumns; ++i) {
      t[j][i] = stepOf(multiplier, pivot[i], t[j][i]);
    }
  }
}

// 30 rows below the pivot times 31 columns after the multipliers: 930 steps for each pass.
constexpr std::int64_t kStepsPerTable = std::int64_t{kRows - 1} * (kColumns - 1);

void softwareEliminationStep(benchmark::State& state) {
  Table<Extended> table = softwareTable();
  for (auto _ : state) {
    eliminationStep(table);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kStepsPerTable);
}
BENCHMARK(softwareEliminationStep);

// The operands of every elimination step of a run, in run order, as the
// software model of the computation meets them.
struct StepOperands {
  Extended pivotRow;    // T[k,i]
  Extended multiplier;  // T[j,k]
  Extended addend;      // T[j,i]
};

struct SoftwareArith {
  static Extended fromInt(int i) { return progonka::extFromInt32(i); }
  static Extended exp(Extended x) { return progonka::extExp(x); }
};

std::vector<StepOperands> runSteps() {
  std::vector<StepOperands> steps;
  progonka::bench::SweepModel<Extended> model{};
  progonka::bench::runModel<Extended, SoftwareArith>(
      model, [](std::size_t) {},
      [&steps](Extended a, Extended b, Extended c) {
        steps.push_back({a, b, c});
      });
  return steps;
}

// Filled before main runs, so no benchmark times the model; it has to stay above kFactorRunEnds,
// whose initialiser reads it, because globals of one file are initialised in order of definition.
const std::vector<StepOperands> kRunSteps = runSteps();

// Both parts have to be zero: an exponent of zero with a nonzero significand is a denormal, not a
// zero.
bool isZero(Extended v) {
  return v.significand == 0 && progonka::extExponent(v) == 0;
}

// Where each run of consecutive steps sharing one factor T[k,i] ends, as
// the sweep's inner loop shares it.
std::vector<std::size_t> factorRunEnds() {
  std::vector<std::size_t> ends;
  for (std::size_t n = 1; n <= kRunSteps.size(); ++n) {
    // The size test comes first so that the last pass closes the final run without reading past
    // the end. Ends are exclusive: factors a, a, b give 2 and 3, and no steps give no ends.
    if (n == kRunSteps.size() ||
        !progonka::extIdentical(kRunSteps[n].pivotRow, kRunSteps[n - 1].pivotRow)) {
      ends.push_back(n);
    }
  }
  return ends;
}

const std::vector<std::size_t> kFactorRunEnds = factorRunEnds();

// The steps in run order, the factor read once for each run of them.
template <typename Real, typename Step>
void runRealMix(benchmark::State& state, const std::vector<Step>& steps) {
  std::vector<Real> result(steps.size());
  for (auto _ : state) {
    std::size_t n = 0;
    for (const std::size_t end : kFactorRunEnds) {
      // Here n is the start of a run: 0 at first, then the previous exclusive end. The ends
      // strictly increase, so the index is valid.
      const Real factor = steps[n].pivotRow;
      for (; n < end; ++n) {
        result[n] = stepOf(factor, steps[n].multiplier, steps[n].addend);
      }
    }
    // Lets the result's address escape, so that the clobber after it forces the stores to be made;
    // otherwise the compiler could drop the work.
    benchmark::DoNotOptimize(result.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(steps.size()));
}

void softwareEliminationRealMix(benchmark::State& state) {
  runRealMix<Extended>(state, kRunSteps);
  std::size_t zeroFactor = 0;
  for (const StepOperands& step : kRunSteps) {
    // The condition covers the whole || expression, so a step with both factors zero counts once.
    // This runs after the timed loop.
    zeroFactor += isZero(step.pivotRow) || isZero(step.multiplier) ? 1u : 0u;
  }
  state.counters["steps"] = static_cast<double>(kRunSteps.size());
  state.counters["zero_factor"] =
      static_cast<double>(zeroFactor) / static_cast<double>(kRunSteps.size());
}
BENCHMARK(softwareEliminationRealMix);

std::array<Extended, kOperands> softwareOperands(std::uint32_t seed) {
  std::array<Extended, kOperands> values{};
  std::mt19937 rng(seed);
  for (Extended& v : values) {
    // Numerators run from -1000000 to 1000000 and denominators from 1 to 9999; the added 1 keeps a
    // zero out of the divisor.
    v = decimalFraction(static_cast<std::int32_t>(rng() % 2000001u) - 1000000,
                        static_cast<std::int32_t>(rng() % 9999u) + 1);
  }
  return values;
}

template <typename Real, typename Operation>
void runOperation(benchmark::State& state, const std::array<Real, kOperands>& a,
                  const std::array<Real, kOperands>& b, Operation operation) {
  std::array<Real, kOperands> result{};
  for (auto _ : state) {
    for (std::size_t i = 0; i < kOperands; ++i) {
      result[i] = operation(a[i], b[i]);
    }
    benchmark::DoNotOptimize(result.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

// Two seeds, because equal ones would pair every value with itself: x - x and x / x throughout.
const std::array<Extended, kOperands> kSoftwareA = softwareOperands(1);
const std::array<Extended, kOperands> kSoftwareB = softwareOperands(2);

void softwareAdd(benchmark::State& s) {
  runOperation(s, kSoftwareA, kSoftwareB, [](Extended x, Extended y) { return x + y; });
}
void softwareSub(benchmark::State& s) {
  runOperation(s, kSoftwareA, kSoftwareB, [](Extended x, Extended y) { return x - y; });
}
void softwareMul(benchmark::State& s) {
  runOperation(s, kSoftwareA, kSoftwareB, [](Extended x, Extended y) { return x * y; });
}
void softwareDiv(benchmark::State& s) {
  runOperation(s, kSoftwareA, kSoftwareB, [](Extended x, Extended y) { return x / y; });
}
BENCHMARK(softwareAdd);
BENCHMARK(softwareSub);
BENCHMARK(softwareMul);
BENCHMARK(softwareDiv);

#if defined(__x86_64__)

// Copies the bits instead of converting the value, so both sides compute on identical operands.
// The x87 format takes 10 bytes, while long double occupies 16 here; the other six are padding.
long double toHardware(Extended v) {
  const std::array<std::uint8_t, 10> bytes = progonka::extToBytes(v);
  long double x = 0;
  std::memcpy(&x, bytes.data(), bytes.size());
  return x;
}

Table<long double> hardwareTable() {
  const Table<Extended> source = softwareTable();
  Table<long double> table{};
  for (std::size_t j = 0; j < kRows; ++j) {
    for (std::size_t i = 0; i < kColumns; ++i) {
      table[j][i] = toHardware(source[j][i]);
    }
  }
  return table;
}

void hardwareEliminationStep(benchmark::State& state) {
  Table<long double> table = hardwareTable();
  for (auto _ : state) {
    eliminationStep(table);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kStepsPerTable);
}
BENCHMARK(hardwareEliminationStep);

std::array<long double, kOperands> hardwareOperands(const std::array<Extended, kOperands>& source) {
  std::array<long double, kOperands> values{};
  for (std::size_t i = 0; i < kOperands; ++i) {
    values[i] = toHardware(source[i]);
  }
  return values;
}

// Keeps the field names of StepOperands, since runRealMix reads either type through them.
struct HardwareStep {
  long double pivotRow;
  long double multiplier;
  long double addend;
};

void hardwareEliminationRealMix(benchmark::State& state) {
  std::vector<HardwareStep> steps;
  steps.reserve(kRunSteps.size());
  for (const StepOperands& step : kRunSteps) {
    steps.push_back(
        {toHardware(step.pivotRow), toHardware(step.multiplier), toHardware(step.addend)});
  }
  runRealMix<long double>(state, steps);
}
BENCHMARK(hardwareEliminationRealMix);

const std::array<long double, kOperands> kHardwareA = hardwareOperands(kSoftwareA);
const std::array<long double, kOperands> kHardwareB = hardwareOperands(kSoftwareB);

void hardwareAdd(benchmark::State& s) {
  runOperation(s, kHardwareA, kHardwareB, [](long double x, long double y) { return x + y; });
}
void hardwareSub(benchmark::State& s) {
  runOperation(s, kHardwareA, kHardwareB, [](long double x, long double y) { return x - y; });
}
void hardwareMul(benchmark::State& s) {
  runOperation(s, kHardwareA, kHardwareB, [](long double x, long double y) { return x * y; });
}
void hardwareDiv(benchmark::State& s) {
  runOperation(s, kHardwareA, kHardwareB, [](long double x, long double y) { return x / y; });
}
BENCHMARK(hardwareAdd);
BENCHMARK(hardwareSub);
BENCHMARK(hardwareMul);
BENCHMARK(hardwareDiv);

#endif

}  // namespace

int main(int argc, char** argv) {
  // Each entry holds a label and two benchmark names, the software's first to match the label's
  // quotient. The names must equal the registered functions' names, so renaming a function means
  // changing its string here too.
  return progonka::bench::runWithRatios(
      argc, argv,
      {{"software / x87 time, EliminationStep (normal operands)", "softwareEliminationStep",
        "hardwareEliminationStep"},
       {"software / x87 time, EliminationStep (a run's operands)", "softwareEliminationRealMix",
        "hardwareEliminationRealMix"},
       {"software / x87 time, Add", "softwareAdd", "hardwareAdd"},
       {"software / x87 time, Sub", "softwareSub", "hardwareSub"},
       {"software / x87 time, Mul", "softwareMul", "hardwareMul"},
       {"software / x87 time, Div", "softwareDiv", "hardwareDiv"}});
}
