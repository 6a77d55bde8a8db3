// How a case of a value-parameterized test is named: in ctest's list (the
// name generator caseName) and in gtest's messages (the printer below).
// Every case is a struct with its own `name` (letters, digits and
// underscores). Apart from the extended helpers, so that the tests of the
// lower libraries can name their cases.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>
#include <string_view>

namespace progonka {
namespace testing {

template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

template <typename Case>
concept NamedCase = requires(const Case& c) {
  { c.name } -> std::convertible_to<std::string_view>;
};

}  // namespace testing

// The suites keep their cases in the unnamed namespace of their own file, the
// one the printer is declared in here, so that gtest finds it beside them.
namespace {

template <testing::NamedCase Case>
std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << std::string_view(c.name);
}

}  // namespace
}  // namespace progonka
