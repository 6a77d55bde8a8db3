// The console report of a benchmark program, followed by the time of one
// benchmark as a multiple of another's, for each pair the program names.
// Both benchmarks of a pair must do the same work per iteration. With
// repetitions the medians are compared; a pair with a benchmark that did not
// run (filtered out, or not built on this processor) prints nothing.
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace progonka::bench {

struct TimeRatio {
  const char* label;
  const char* numerator;    // benchmark name
  const char* denominator;  // benchmark name
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::initializer_list<TimeRatio> ratios) : ratios_(ratios) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((single || median) && !failedOrSkipped(run)) {
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // A run that stopped with an error, or skipped itself, has no time to
  // compare. Google Benchmark 1.8 replaced the flag error_occurred with
  // skipped, an enumeration whose zero is "not skipped".
  template <typename R>
  static bool failedOrSkipped(const R& run) {
    if constexpr (requires { run.skipped; }) {
      return run.skipped != decltype(run.skipped){};
    } else {
      return run.error_occurred;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const TimeRatio& ratio : ratios_) {
      const auto top = times_.find(ratio.numerator);
      const auto bottom = times_.find(ratio.denominator);
      if (top != times_.end() && bottom != times_.end() && bottom->second > 0) {
        std::array<char, 32> figure{};
        std::snprintf(figure.data(), figure.size(), "%.2f", top->second / bottom->second);
        GetOutputStream() << ratio.label << ": " << figure.data() << '\n';
      }
    }
    GetOutputStream().flush();
  }

 private:
  std::vector<TimeRatio> ratios_;
  std::map<std::string, double> times_;
};

// The main of a benchmark program that ends with these ratios.
inline int runWithRatios(int argc, char** argv, std::initializer_list<TimeRatio> ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter(ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace progonka::bench
