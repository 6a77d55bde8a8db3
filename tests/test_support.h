// What the tests share: extended values shown and compared bit for bit,
// read from the committed data files, carried to and from the x87's own
// long double, and a formatted field as the string it stands for.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <istream>
#include <string>

#include "case_name.h"
#include "extended/extended.h"

namespace progonka::testing {

// The 16 bits of sign and exponent and the 64 of the significand, in hex.
inline std::string hex(Extended v) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%04X %016llX", unsigned{v.signExponent},
                static_cast<unsigned long long>(v.significand));
  return text.data();
}

// Bit for bit the same encoding (both zeros, every NaN apart).
inline ::testing::AssertionResult identical(Extended expected, Extended actual) {
  if (extIdentical(expected, actual)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "expected " << hex(expected) << ", got " << hex(actual);
}

// One value as the data files write it: sign and exponent, then the
// significand, both in hex. The stream reads decimal again afterwards.
inline Extended readExtended(std::istream& in) {
  unsigned signExponent = 0;
  std::uint64_t significand = 0;
  in >> std::hex >> signExponent >> significand >> std::dec;
  return Extended{significand, static_cast<std::uint16_t>(signExponent)};
}

// A field (blanks in front of a body) as the text it stands for.
template <typename Field>
std::string fieldString(const Field& field) {
  return std::string(field.blanks, ' ') + std::string(field.body());
}

#if defined(__x86_64__) || defined(__i386__)
// The x87's 80-bit format holds the same ten bytes, little-endian.
inline long double toLongDouble(Extended v) {
  long double x = 0;
  std::memcpy(&x, &v.significand, sizeof v.significand);
  std::memcpy(reinterpret_cast<unsigned char*>(&x) + sizeof v.significand, &v.signExponent,
              sizeof v.signExponent);
  return x;
}

inline Extended fromLongDouble(const long double& x) {
  Extended v;
  std::memcpy(&v.significand, &x, sizeof v.significand);
  std::memcpy(&v.signExponent, reinterpret_cast<const unsigned char*>(&x) + sizeof v.significand,
              sizeof v.signExponent);
  return v;
}
#endif

}  // namespace progonka::testing
