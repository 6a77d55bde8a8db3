/*
 * Works out a column-move string in one pass: plain bytes are copied to the output, and each %
 * code runs on a small stack of numbers. Every step works through one Expansion, which holds the
 * output, the stack and a failure flag that is never cleared. A helper that fails still returns,
 * so the caller finishes its step before the loop sees the flag and stops.
 */
#include "console/posix/terminfo_parameter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace progonka {

namespace {

// The terminal library's numbers are ints: a value past the largest one
// would wrap there, so it is refused here.
constexpr std::int64_t kLargestValue = std::numeric_limits<std::int32_t>::max();

struct Expansion {
  std::span<char> out;
  std::size_t length = 0;
  bool failed = false;
  std::array<std::int64_t, 8> stack{};  // far from the library's 20
  std::size_t depth = 0;

  // False, and the expansion failed, unless `ok`.
  bool check(bool ok) {
    failed = failed || !ok;
    return ok;
  }
  // Only the upper bound needs a check: parameters, digits, bytes and their sums are never
  // negative.
  void push(std::int64_t value) {
    if (check(depth < stack.size() && value <= kLargestValue)) {
      stack[depth++] = value;
    }
  }
  std::int64_t pop() { return check(depth > 0) ? stack[--depth] : 0; }
  void put(char c) {
    if (check(length < out.size())) {
      out[length++] = c;
    }
  }
};

// The next byte of `rest`, taken off it; '\0' at its end.
char take(std::string_view& rest) {
  if (rest.empty()) {
    return '\0';
  }
  const char c = rest.front();
  rest.remove_prefix(1);
  return c;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// %[N][.M]d or X, from its first character `c` on: the popped value as
// printf prints it.
void putNumber(Expansion& expansion, char c, std::string_view& rest) {
  // A leading 0 is not taken as a width, so "%02d" is refused below.
  std::size_t width = 0;
  if (c >= '1' && c <= '9') {
    width = static_cast<std::size_t>(c - '0');
    c = take(rest);
  }
  // With a precision of 1 a zero prints as "0", though the digit loop yields nothing for it;
  // "%.0d" prints it as nothing.
  std::size_t precision = 1;
  if (c == '.') {
    c = take(rest);
    precision = expansion.check(isDigit(c)) ? static_cast<std::size_t>(c - '0') : 0;
    c = take(rest);
  }
  if (!expansion.check(c == 'd' || c == 'X')) {
    return;
  }
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  const std::int64_t base = c == 'd' ? 10 : 16;
  std::array<char, 12> digits{};  // last first
  std::size_t count = 0;
  for (std::int64_t value = expansion.pop(); value != 0; value /= base) {
    digits[count++] = kDigits[static_cast<std::size_t>(value % base)];
  }
  // For 42 under "%5.3d", count is 2 and zeros 1, so two blanks, "0" and "42" follow.
  const std::size_t zeros = precision > count ? precision - count : 0;
  for (std::size_t blank = zeros + count; blank < width; ++blank) {
    expansion.put(' ');
  }
  for (std::size_t i = 0; i < zeros; ++i) {
    expansion.put('0');
  }
  while (count > 0) {
    expansion.put(digits[--count]);
  }
}

}  // namespace

// For example, ESC "[%i%p1%dG" with column 79 sends ESC "[80G" and returns 5. After a refusal
// `out` may already hold part of the text.
std::size_t expandParameter(std::string_view format, std::uint16_t column, std::span<char> out) {
  Expansion expansion{.out = out};
  std::int64_t parameter = column;
  bool incremented = false;
  bool pushed = false;  // the parameter: without, the library reads termcap's way
  bool coded = false;
  for (std::string_view rest = format; !rest.empty() && !expansion.failed;) {
    const char c = take(rest);
    if (c != '%') {
      expansion.put(c);
      continue;
    }
    coded = true;
    switch (const char code = take(rest)) {
      case 'p':
        pushed = expansion.check(take(rest) == '1');
        expansion.push(parameter);
        break;
      case 'i':
        expansion.check(!incremented);
        incremented = true;
        ++parameter;
        break;
      case '{': {
        std::int64_t value = 0;
        const std::size_t before = rest.size();
        // Stopping once the value passes the limit keeps it far from overflowing 64 bits; push
        // then refuses it.
        while (!rest.empty() && isDigit(rest.front()) && value <= kLargestValue) {
          value = value * 10 + (take(rest) - '0');
        }
        // The size comparison demands at least one digit, so "%{}" is refused.
        expansion.check(rest.size() < before && take(rest) == '}');
        expansion.push(value);
        break;
      }
      case '\'': {
        // Without the unsigned cast a byte above 127 could be pushed as a negative number.
        const auto byte = static_cast<unsigned char>(take(rest));
        expansion.check(take(rest) == '\'');
        expansion.push(byte);
        break;
      }
      case '+': {
        const std::int64_t second = expansion.pop();
        expansion.push(expansion.pop() + second);
        break;
      }
      case 'c': {
        const std::int64_t value = expansion.pop();
        expansion.check(value <= 255);
        expansion.put(value == 0 ? '\x80' : static_cast<char>(value));
        break;
      }
      default:
        // "%%" and a lone % at the end come here too, and are refused.
        putNumber(expansion, code, rest);
    }
  }
  return expansion.failed || (coded && !pushed) ? kNoExpansion : expansion.length;
}

}  // namespace progonka
