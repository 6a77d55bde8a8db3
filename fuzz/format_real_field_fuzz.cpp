// formatRealField fed any 10-byte value and any width: it never fails, never
// leaves its floating-point settings changed, and its field is well formed,
// of exactly the length the width and the value's class give.
//
// Input: bytes 0-9 the value as stored, bytes 10-11 the width (little
// endian, signed). Shorter inputs are padded with zeros.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "extended/extended.h"
#include "extended/fpenv.h"
#include "format/fields.h"
#include "format/real_text.h"

namespace {

using progonka::Extended;

[[noreturn]] void fail(const char* what) {
  // The message is enough to find the broken rule; the input is kept by
  // libFuzzer as the crash file.
  std::fputs(what, stderr);
  std::fputs("\n", stderr);
  std::abort();
}

void expect(bool condition, const char* what) {
  if (!condition) {
    fail(what);
  }
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The digits of the scientific text " d.ddd…E+eeee" / "-d.ddd…E-eeee".
void checkScientific(std::string_view text, int digits, bool negative, bool zeroClass, bool normal,
                     std::uint16_t biasedExponent) {
  const auto n = static_cast<std::size_t>(digits);
  expect(text.size() == n + 8, "scientific text has N + 8 characters");
  expect(text[0] == (negative ? '-' : ' '), "sign character follows the sign bit");
  expect(isDigit(text[1]), "first digit");
  expect(text[2] == '.', "decimal point after the first digit");
  for (std::size_t i = 3; i < n + 2; ++i) {
    expect(isDigit(text[i]), "digits after the point");
  }
  expect(text[n + 2] == 'E', "E after the digits");
  expect(text[n + 3] == '+' || text[n + 3] == '-', "exponent sign");
  for (std::size_t i = n + 4; i < n + 8; ++i) {
    expect(isDigit(text[i]), "four exponent digits");
  }
  int exponent = 0;
  for (std::size_t i = n + 4; i < n + 8; ++i) {
    exponent = exponent * 10 + (text[i] - '0');
  }
  if (text[n + 3] == '-') {
    expect(exponent != 0, "exponent zero is written with +");
    exponent = -exponent;
  }
  if (zeroClass) {
    // Zeros and denormals: every digit 0, exponent +0000.
    expect(exponent == 0, "zero or denormal has exponent 0");
    for (std::size_t i = 1; i < n + 2; ++i) {
      expect(text[i] == '0' || text[i] == '.', "zero or denormal shows only zeros");
    }
    return;
  }
  // The decimal exponent is the estimate from the binary exponent, raised
  // at most by the correction and by a carry out of the first digit.
  const int binary = static_cast<int>(biasedExponent) - 16383;
  const int estimate = (binary * 19728) >> 16;
  expect(exponent >= estimate && exponent <= estimate + 2,
         "decimal exponent at most two above the estimate");
  if (normal && binary >= -680) {
    expect(text[1] != '0', "a normal value shows a nonzero first digit");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, 12> input{};
  std::memcpy(input.data(), data, size < input.size() ? size : input.size());

  const Extended value =
      progonka::extFromBytes(std::span<const std::uint8_t, 10>(input.data(), 10));
  const auto width =
      static_cast<std::int16_t>(static_cast<std::uint16_t>(input[10] | (input[11] << 8)));

  // The program's own settings: the three faults unmasked, as during a run.
  const auto runMask = static_cast<std::uint8_t>(
      progonka::kFpAll &
      ~(progonka::kFpInvalid | progonka::kFpDivideByZero | progonka::kFpOverflow));
  progonka::fpSetMask(runMask);
  progonka::fpClearFlags();

  const progonka::FieldText field = progonka::formatRealField(value, width);

  expect(progonka::fpMask() == runMask, "caller's mask restored");
  expect(progonka::fpFlags() == 0, "flags cleared after the conversion");

  int digits = width - 8;
  digits = digits < 2 ? 2 : (digits > 18 ? 18 : digits);

  const std::string_view body = field.body();
  const progonka::RealText plain = progonka::realToText(value, digits);
  expect(body == plain.view(), "field text is realToText's text");

  const bool negative = progonka::extSign(value);
  const std::uint16_t exponent = progonka::extExponent(value);
  std::size_t expected = 0;
  if (exponent == progonka::kExtendedMaxExponent) {
    const bool infinity = (value.significand >> 48) == 0x8000u;
    if (infinity) {
      expect(body == (negative ? "-INF" : "INF"), "infinity text");
    } else {
      expect(body == "NAN", "NaN text");
    }
    expected = body.size();
  } else {
    const bool normal = exponent != 0 && (value.significand >> 63) != 0;
    checkScientific(body, digits, negative, exponent == 0, normal, exponent);
    expected = static_cast<std::size_t>(digits) + 8;
  }
  const std::size_t total = width > 0 && static_cast<std::size_t>(width) > expected
                                ? static_cast<std::size_t>(width)
                                : expected;
  expect(field.blanks + body.size() == total, "field is padded to the width and never cut");
  return 0;
}
