// The run's floating-point settings.
#include "extended/fpenv.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <cstdint>

#include "child_process.h"

namespace progonka {
namespace {

using progonka::testing::atImageOffset;
using progonka::testing::ChildResult;
using progonka::testing::inChild;

TEST(StartFloatingPoint, UnmasksInvalidDivideByZeroAndOverflowOnly) {
  PROGONKA_SKIP_WITHOUT_CHILD_PROCESSES();
  // With everything masked, raising inexact only leaves its flag set. That gives the start
  // something to clear; otherwise the check for zero flags could pass without it.
  fpSetMask(kFpAll);
  fpRaise(kFpInexact, nullptr);
  startFloatingPoint();
  EXPECT_EQ(fpMask(), kFpUnderflow | kFpInexact);
  EXPECT_EQ(fpFlags(), 0);
  // An overflow now stops the program with 205.
  const ChildResult child = inChild([] { fpRaise(kFpOverflow, atImageOffset(0x20)); });
  EXPECT_EQ(child.output, "Runtime error 205 at 0000:0020.\r\n");
  // The exit status means something only after a normal exit, so that is tested first.
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 205);
}

}  // namespace
}  // namespace progonka
