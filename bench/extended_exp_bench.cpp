// Speed of the natural exponential: over the range the program uses, over
// every magnitude that is computed, on the 30 arguments of the built-in
// system, on arguments that need the wider precision, each precision alone,
// and (on x86-64) the C library's expl on the same arguments for comparison.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bench/ratio_reporter.h"
#include "extended/extended.h"
#include "extended/extended_exp_internal.h"
#include "extended/fpenv.h"

namespace progonka {
namespace {

constexpr std::size_t kCount = 1024;
using Arguments = std::array<Extended, kCount>;

std::uint64_t nextRandom(std::uint64_t& state) {
  state = state * 6364136223846793005u + 1442695040888963407u;
  return state ^ (state >> 29);
}

// Normal arguments with biased exponents in [low, high], random sign and
// significand.
Arguments makeArguments(int low, int high) {
  Arguments args{};
  std::uint64_t state = 12345;
  const int count = high - low + 1;
  const auto span = static_cast<std::uint64_t>(count);
  for (Extended& x : args) {
    const auto exponent =
        static_cast<std::uint16_t>(low + static_cast<int>(nextRandom(state) % span));
    const auto sign = static_cast<std::uint16_t>((nextRandom(state) & 1) << 15);
    x = extFromParts(nextRandom(state) | (std::uint64_t{1} << 63),
                     static_cast<std::uint16_t>(sign | exponent));
  }
  return args;
}

// |x| from 2^-6 to 2^6: the arguments of the program's kind.
const Arguments kOrdinary = makeArguments(kExtendedBias - 6, kExtendedBias + 5);
// |x| from 2^-80 to 2^14: every computed magnitude.
const Arguments kWide = makeArguments(kExtendedBias - 80, kExtendedBias + 13);

void runOver(benchmark::State& state, const Arguments& args) {
  const FpMaskAllScope scope;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(extExp(args[i]));
    i = (i + 1) % kCount;
  }
}

void extExpOrdinary(benchmark::State& state) {
  runOver(state, kOrdinary);
}
void extExpWideRange(benchmark::State& state) {
  runOver(state, kWide);
}

void extExpRightHandSide(benchmark::State& state) {
  const FpMaskAllScope scope;
  std::array<Extended, 30> quotients{};
  for (int i = 1; i <= 30; ++i) {
    quotients[static_cast<std::size_t>(i - 1)] = extFromInt32(22) / extFromInt32(i);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(extExp(quotients[i]));
    i = (i + 1) % quotients.size();
  }
}

// x = 2^-64: the first (128-bit) attempt cannot decide, the 256-bit one does.
void extExpNearBoundary(benchmark::State& state) {
  const FpMaskAllScope scope;
  const Extended x = extFromParts(std::uint64_t{1} << 63, kExtendedBias - 64);
  for (auto _ : state) {
    benchmark::DoNotOptimize(extExp(x));
  }
}

void expAttemptAlone(benchmark::State& state) {
  const FpMaskAllScope scope;
  const auto words = static_cast<std::size_t>(state.range(0));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(detail::expAttempt(kOrdinary[i], words, true, nullptr));
    i = (i + 1) % kCount;
  }
}

BENCHMARK(extExpOrdinary);
BENCHMARK(extExpWideRange);
BENCHMARK(extExpRightHandSide);
BENCHMARK(extExpNearBoundary);
BENCHMARK(expAttemptAlone)->Arg(2)->Arg(4)->Arg(8);

#if defined(__x86_64__)
// The C library's expl, whose long double is the same 80-bit format here.
void libraryExpl(benchmark::State& state) {
  std::array<long double, kCount> args{};
  for (std::size_t i = 0; i < kCount; ++i) {
    const std::array<std::uint8_t, 10> bytes = extToBytes(kOrdinary[i]);
    std::memcpy(&args[i], bytes.data(), bytes.size());
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(expl(args[i]));
    i = (i + 1) % kCount;
  }
}
BENCHMARK(libraryExpl);
#endif

}  // namespace
}  // namespace progonka

int main(int argc, char** argv) {
  return progonka::bench::runWithRatios(
      argc, argv,
      {{"software exp / expl time, ordinary arguments", "extExpOrdinary", "libraryExpl"}});
}
