// The run's floating-point settings.
#include "extended/fpenv.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>

#include "child_process.h"

extern "C" const char __executable_start;

namespace progonka {
namespace {

using progonka::testing::ChildResult;
using progonka::testing::inChild;

const void* atImageOffset(std::uintptr_t offset) {
  return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(&__executable_start) +
                                       offset);
}

TEST(StartFloatingPoint, UnmasksInvalidDivideByZeroAndOverflowOnly) {
  fpSetMask(kFpAll);
  fpRaise(kFpInexact, nullptr);
  startFloatingPoint();
  EXPECT_EQ(fpMask(), kFpUnderflow | kFpInexact);
  EXPECT_EQ(fpFlags(), 0);
  // An overflow now stops the program with 205.
  const ChildResult child = inChild([] { fpRaise(kFpOverflow, atImageOffset(0x20)); });
  EXPECT_EQ(child.output, "Runtime error 205 at 0000:0020.\r\n");
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 205);
}

}  // namespace
}  // namespace progonka
