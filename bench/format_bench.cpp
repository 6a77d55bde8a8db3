// The 23-character field of an extended real against the C library's
// snprintf("%.14Le") of the same values as long double, on one set of 1,000
// varied values; after both have run, the ratio of their times per value.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "format/fields.h"
#include "platform/extended.h"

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
      progonka::FieldText field = progonka::formatRealField(x, 23, -1);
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

// Keeps each benchmark's time per iteration for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatio() const {
    const auto ours = times_.find("BM_FormatRealField");
    const auto theirs = times_.find("BM_SnprintfLe");
    if (ours == times_.end() || theirs == times_.end() || ours->second <= 0) {
      return;
    }
    std::printf("snprintf(\"%%.14Le\") / formatRealField(width 23): %.2f times the time\n",
                theirs->second / ours->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio();
  benchmark::Shutdown();
  return 0;
}
