// The 23-character field of an extended real against the C library's
// snprintf("%.14Le") of the same values as long double, on one set of 1,000
// varied values; after both have run, the ratio of their times per value.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

#include "bench/ratio_reporter.h"
#include "extended/extended.h"
#include "format/fields.h"

namespace {

constexpr std::size_t kValueCount = 1000;

struct Values {
  std::array<progonka::Extended, kValueCount> extended{};
  std::array<long double, kValueCount> native{};
};

// A fixed mixture: the program's own magnitudes (10^4 .. 10^10), moderate
// ones (2^-70 .. 2^70) and the whole exponent range.
const Values& values() {
  static const Values v = [] {
    Values made;
    std::mt19937_64 random(12345);
    for (std::size_t i = 0; i < kValueCount; ++i) {
      const std::uint64_t significand = random() | (std::uint64_t{1} << 63);
      int binary = 0;
      switch (i % 4) {
        case 0:
          binary = 13 + static_cast<int>(random() % 21u);
          break;
        case 1:
        case 2:
          binary = static_cast<int>(random() % 141u) - 70;
          break;
        default:
          binary = static_cast<int>(random() % 32765u) - 16382;
          break;
      }
      const bool negative = (random() & 1u) != 0;
      const auto word = static_cast<std::uint16_t>((binary + 16383) | (negative ? 0x8000 : 0));
      made.extended[i] = progonka::extFromParts(significand, word);
      const long double magnitude = std::ldexp(static_cast<long double>(significand), binary - 63);
      made.native[i] = negative ? -magnitude : magnitude;
    }
    return made;
  }();
  return v;
}

void BM_FormatRealField(benchmark::State& state) {
  const Values& v = values();
  for (auto _ : state) {
    for (const progonka::Extended x : v.extended) {
      progonka::FieldText field = progonka::formatRealField(x, 23);
      benchmark::DoNotOptimize(field);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValueCount));
}
BENCHMARK(BM_FormatRealField)->Unit(benchmark::kMicrosecond);

void BM_SnprintfLe(benchmark::State& state) {
  const Values& v = values();
  std::array<char, 40> text{};
  for (auto _ : state) {
    for (const long double x : v.native) {
      std::snprintf(text.data(), text.size(), "%.14Le", x);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValueCount));
}
BENCHMARK(BM_SnprintfLe)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return progonka::bench::runWithRatios(argc, argv,
                                        {{"snprintf(\"%.14Le\") / formatRealField(width 23) time",
                                          "BM_SnprintfLe", "BM_FormatRealField"}});
}
