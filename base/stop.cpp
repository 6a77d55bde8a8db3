/*
 * Keeps the cleanups in a fixed array of atomic slots and runs them before the process ends
 * through the host's calls. Normal code fills the slots, and a signal handler can read them at any
 * moment without a lock. Both error stops run the cleanups first, then share one path that reports
 * and exits.
 */
#include "base/stop.h"

#include <array>
#include <atomic>
#include <cstdint>

#include "base/fixed_text.h"
#include "base/host.h"

namespace progonka {

namespace {

// Filled in normal flow, read by signal handlers: lock-free slots.
constinit std::array<std::atomic<Cleanup>, kMaxCleanups> cleanups{};
static_assert(std::atomic<Cleanup>::is_always_lock_free);
// A word, not a bool: a byte-wide atomic is not lock-free on every target
// (RISC-V without byte atomics).
constinit std::atomic<int> stopping{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void startRuntime() {
  hostStartRuntime();
}

bool registerCleanup(Cleanup cleanup) {
  for (auto& slot : cleanups) {
    Cleanup current = slot.load();
    if (current == nullptr && slot.compare_exchange_strong(current, cleanup)) {
      return true;
    }
    // After a failed exchange `current` holds what took the slot, so a duplicate is still found.
    if (current == cleanup) {
      return true;
    }
  }
  return false;
}

void runCleanups(StopCause cause) {
  for (std::size_t i = cleanups.size(); i > 0; --i) {
    const Cleanup cleanup = cleanups[i - 1].load();
    if (cleanup != nullptr) {
      cleanup(cause);
    }
  }
}

bool programStopping() {
  return stopping.load() != 0;
}

void haltProgram(std::uint8_t code) {
  // Set first, so that a cleanup calling programStopping already sees the stop.
  stopping.store(1);
  runCleanups(StopCause::programStop);
  hostExit(code);
}

namespace {

[[noreturn]] void reportAndExit(std::uint16_t code, std::uintptr_t place) {
  const auto offset = static_cast<std::uint32_t>(place & 0xFFFFFFFFu);
  // The longest report is 35 characters, so 48 hold it; code 202 at offset 0x12345 gives "Runtime
  // error 202 at 0001:2345.".
  FixedText<48> report;
  report.append("Runtime error ")
      .decimal(code, 3)
      .append(" at ")
      .hex(offset >> 16, 4)
      .append(':')
      .hex(offset & 0xFFFFu, 4)
      .append(".\r\n");
  hostWriteStandardOutput(report.view().data(), report.view().size());
  // The exit code keeps the low byte only: 258 would end as 2.
  hostExit(static_cast<int>(code & 0xFFu));
}

}  // namespace

void runTimeError(std::uint16_t code, const void* place) {
  stopping.store(1);
  runCleanups(StopCause::programStop);
  reportAndExit(code, hostImageOffset(place));
}

void runTimeErrorOnSignal(std::uint16_t code, std::uintptr_t offset) {
  runCleanups(StopCause::signal);
  reportAndExit(code, offset);
}

}  // namespace progonka
