// The whole computation of a run: the data filled and the table cleared
// (initializeSystem), then the five sweep phases, with the console's progress
// messages written as a run writes them; beside it the same formulas in the
// x87's long double (x86-64 only), with the same console work, and the ratio
// of the two times. The whole program as a process is process_bench's.
//
// The console is silenced by running it in its no-terminal mode with
// standard output on /dev/null: the benchmarks run in a child process in a
// session of its own (so there is no controlling terminal to open), and the
// benchmark library's report goes to the original standard output.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <string_view>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <streambuf>

#include "base/stop.h"
#include "bench/ratio_reporter.h"
#include "bench/sweep_model.h"
#include "console/console.h"
#include "extended/extended.h"
#include "solver/equation_data.h"
#include "solver/output.h"
#include "solver/sweep.h"

namespace {

void solveBuiltInSystem() {
  progonka::initializeSystem();
  progonka::sweepAllPhases();
}

void BM_WholeComputation(benchmark::State& state) {
  for (auto _ : state) {
    solveBuiltInSystem();
    benchmark::DoNotOptimize(progonka::expressionTable.cell(0, 30));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WholeComputation)->Unit(benchmark::kMicrosecond);

// A message of the run's length, for the models' console work.
void sayLength(std::size_t length) {
  static constexpr std::string_view kFiller = "................................";
  progonka::writeMessage(kFiller.substr(0, length));
}

struct SoftwareArith {
  static progonka::Extended fromInt(int i) { return progonka::extFromInt32(i); }
  static progonka::Extended exp(progonka::Extended x) { return progonka::extExp(x); }
};

// The software model must compute what the solver computes, bit for bit, or
// the x87 model's time is not that of the same work.
bool softwareModelMatchesSolver() {
  progonka::bench::SweepModel<progonka::Extended> model{};
  progonka::bench::runModel<progonka::Extended, SoftwareArith>(
      model, [](std::size_t) {}, [](auto&, auto&, auto&) {});
  solveBuiltInSystem();
  for (int r = 0; r <= 30; ++r) {
    for (int c = 0; c <= 30; ++c) {
      if (!progonka::extIdentical(model.t(r, c), progonka::expressionTable.cell(r, c))) {
        return false;
      }
    }
  }
  return true;
}

#if defined(__x86_64__)

struct X87Arith {
  static long double fromInt(int i) { return static_cast<long double>(i); }
  static long double exp(long double x) { return expl(x); }
};

void BM_WholeComputationX87(benchmark::State& state) {
  if (!softwareModelMatchesSolver()) {
    state.SkipWithError("the model of the computation differs from the solver");
    return;
  }
  progonka::bench::SweepModel<long double> model{};
  for (auto _ : state) {
    progonka::clearScreen();
    progonka::bench::runModel<long double, X87Arith>(model, sayLength, [](auto&, auto&, auto&) {});
    benchmark::DoNotOptimize(model.t(0, 30));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WholeComputationX87)->Unit(benchmark::kMicrosecond);

#endif

void BM_SweepOnly(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    progonka::initializeSystem();
    state.ResumeTiming();
    progonka::sweepAllPhases();
    benchmark::DoNotOptimize(progonka::expressionTable.cell(0, 30));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SweepOnly)->Unit(benchmark::kMicrosecond);

// Standard output of the benchmark library, on a saved file descriptor.
class FdBuffer : public std::streambuf {
 public:
  explicit FdBuffer(int fd) : fd_(fd) {}

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      const char byte = traits_type::to_char_type(c);
      if (write(fd_, &byte, 1) != 1) {
        return traits_type::eof();
      }
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize done = 0;
    while (done < n) {
      const ssize_t written = write(fd_, s + done, static_cast<std::size_t>(n - done));
      if (written <= 0) {
        break;
      }
      done += written;
    }
    return done;
  }

 private:
  int fd_;
};

int runBenchmarks(int argc, char** argv) {
  std::fflush(stdout);
  const int report = dup(1);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (report < 0 || null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0) {
    std::perror("program_bench: redirecting the console");
    return 1;
  }
  FdBuffer buffer(report);
  std::cout.rdbuf(&buffer);

  progonka::startRuntime();
  progonka::startConsole();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  progonka::bench::RatioReporter reporter({{"software / x87 time, whole computation",
                                            "BM_WholeComputation", "BM_WholeComputationX87"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::cout.flush();
  progonka::runCleanups(progonka::StopCause::programStop);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("program_bench: fork");
    return 1;
  }
  if (child == 0) {
    // A child is never a process group leader, so it can leave the terminal.
    if (setsid() < 0) {
      std::perror("program_bench: setsid");
      _exit(1);
    }
    _exit(runBenchmarks(argc, argv));
  }
  int status = 0;
  if (waitpid(child, &status, 0) < 0) {
    std::perror("program_bench: waitpid");
    return 1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
