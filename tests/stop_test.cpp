// The stop on every host: the report's exact bytes and exit code, the place
// counted from the image's start, the normal end, and the registered
// cleanups.
#include "base/stop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "base/host.h"
#include "case_name.h"
#include "child_process.h"

namespace progonka {
namespace {

using progonka::testing::atImageOffset;
using progonka::testing::ChildResult;
using progonka::testing::inChild;

struct ReportCase {
  const char* name;
  std::uint16_t code;
  std::uintptr_t offset;
  const char* report;
};

class RunTimeErrorReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(RunTimeErrorReport, BytesAndExitCode) {
  const ReportCase& c = GetParam();
  const ChildResult child = inChild([&] { runTimeError(c.code, atImageOffset(c.offset)); });
  EXPECT_EQ(child.output, c.report);
  ASSERT_TRUE(WIFEXITED(child.status)) << c.report;
  EXPECT_EQ(WEXITSTATUS(child.status), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunTimeErrorReport,
    ::testing::Values(ReportCase{"Code3", 3, 0x12345, "Runtime error 003 at 0001:2345.\r\n"},
                      ReportCase{"Code101", 101, 0xABCDEF, "Runtime error 101 at 00AB:CDEF.\r\n"},
                      ReportCase{"Code207", 207, 0x1, "Runtime error 207 at 0000:0001.\r\n"},
                      ReportCase{"Code200", 200, 0xFFFF, "Runtime error 200 at 0000:FFFF.\r\n"},
                      ReportCase{"Code42", 42, 0x10000, "Runtime error 042 at 0001:0000.\r\n"}),
    testing::caseName<ReportCase>);

TEST(RunTimeError, PlaceIsAnOffsetIntoTheImage) {
  EXPECT_EQ(hostImageOffset(&PROGONKA_IMAGE_START), 0u);
  EXPECT_EQ(hostImageOffset(atImageOffset(0x4321)), 0x4321u);
  // Code of this program lies in the image, past its headers, within a few MB.
  const auto offset = hostImageOffset(reinterpret_cast<const void*>(&hostImageOffset));
  EXPECT_GT(offset, 0x400u);
  EXPECT_LT(offset, 0x10000000u);
}

TEST(HaltProgram, EndsWithTheCodeAndNoReport) {
  for (const std::uint8_t code : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{255}}) {
    const ChildResult child = inChild([&] { haltProgram(code); });
    EXPECT_EQ(child.output, "");
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), code);
  }
}

// Cleanups that write their letter to standard output, which the test reads,
// so their order and count are seen: lower case from the program's stop,
// upper case from a signal or a fault.
void cleanupA(StopCause cause) {
  hostWriteStandardOutput(cause == StopCause::programStop ? "a" : "A", 1);
}
void cleanupB(StopCause cause) {
  hostWriteStandardOutput(cause == StopCause::programStop ? "b" : "B", 1);
}
void cleanupC(StopCause /*cause*/) {}
void cleanupD(StopCause /*cause*/) {}
void cleanupE(StopCause /*cause*/) {}

struct StopCase {
  const char* name;
  void (*stop)();
  const char* output;
};

class CleanupsOnStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(CleanupsOnStop, RunOnceEachInReverseOrder) {
  const StopCase& c = GetParam();
  const ChildResult child = inChild([&] {
    // The second registration of A is already there: it runs once.
    if (!registerCleanup(cleanupA) || !registerCleanup(cleanupB) || !registerCleanup(cleanupA)) {
      hostExit(112);
    }
    c.stop();
  });
  EXPECT_EQ(child.output, c.output);
}

INSTANTIATE_TEST_SUITE_P(EveryStop, CleanupsOnStop,
                         ::testing::Values(StopCase{"Halt", [] { haltProgram(0); }, "ba"},
                                           StopCase{"RunTimeError",
                                                    [] { runTimeError(5, atImageOffset(0x10)); },
                                                    "baRuntime error 005 at 0000:0010.\r\n"}),
                         testing::caseName<StopCase>);

TEST(Cleanups, TheListIsFixedInSize) {
  const ChildResult child = inChild([] {
    static_assert(kMaxCleanups == 4);
    const bool fitted = registerCleanup(cleanupA) && registerCleanup(cleanupB) &&
                        registerCleanup(cleanupC) && registerCleanup(cleanupD);
    hostExit(fitted && !registerCleanup(cleanupE) ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 0);
}

}  // namespace
}  // namespace progonka
