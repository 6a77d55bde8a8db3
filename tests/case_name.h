// The name ctest shows for a case of a value-parameterized test: the case's
// own `name` (letters, digits and underscores). Apart from the extended
// helpers, so that the tests of the lower libraries can name their cases.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace progonka::testing {

template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

}  // namespace progonka::testing
