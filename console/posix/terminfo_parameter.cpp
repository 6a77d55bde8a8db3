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

  void push(std::int64_t value) {
    if (depth == stack.size() || value > kLargestValue) {
      failed = true;
    } else {
      stack[depth++] = value;
    }
  }
  std::int64_t pop() {
    if (depth == 0) {
      failed = true;  // a termcap-style string takes its parameters from here
      return 0;
    }
    return stack[--depth];
  }
  void put(char c) {
    if (length == out.size()) {
      failed = true;
    } else {
      out[length++] = c;
    }
  }
};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// %[N][.M]d or X from `at` (the character after the %): the popped value as
// printf prints it.
void putNumber(Expansion& expansion, std::string_view format, std::size_t& at) {
  const auto next = [&format, &at] { return at < format.size() ? format[at] : '\0'; };
  std::size_t width = 0;
  if (next() >= '1' && next() <= '9') {
    width = static_cast<std::size_t>(format[at++] - '0');
  }
  std::size_t precision = 1;
  if (next() == '.') {
    ++at;
    if (!isDigit(next())) {
      expansion.failed = true;
      return;
    }
    precision = static_cast<std::size_t>(format[at++] - '0');
  }
  const char conversion = next();
  if (conversion != 'd' && conversion != 'X') {
    expansion.failed = true;
    return;
  }
  ++at;
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  const std::int64_t base = conversion == 'd' ? 10 : 16;
  std::array<char, 12> digits{};  // last first
  std::size_t count = 0;
  for (std::int64_t rest = expansion.pop(); rest != 0; rest /= base) {
    digits[count++] = kDigits[static_cast<std::size_t>(rest % base)];
  }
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

// %{n} from `at` (after the brace).
void pushConstant(Expansion& expansion, std::string_view format, std::size_t& at) {
  std::int64_t value = 0;
  const std::size_t from = at;
  while (at < format.size() && isDigit(format[at]) && value <= kLargestValue) {
    value = value * 10 + (format[at++] - '0');
  }
  if (at == from || at == format.size() || format[at] != '}') {
    expansion.failed = true;
    return;
  }
  ++at;
  expansion.push(value);
}

}  // namespace

std::size_t expandParameter(std::string_view format, std::uint16_t column, std::span<char> out) {
  Expansion expansion{.out = out};
  std::int64_t parameter = column;
  bool incremented = false;
  bool pushed = false;  // the parameter; with none the library reads it as termcap's
  bool coded = false;
  std::size_t at = 0;
  while (at < format.size() && !expansion.failed) {
    const char c = format[at++];
    if (c != '%') {
      expansion.put(c);
      continue;
    }
    coded = true;
    if (at == format.size()) {
      expansion.failed = true;
      break;
    }
    switch (format[at++]) {
      case 'p':
        if (at < format.size() && format[at] == '1') {
          ++at;
          pushed = true;
          expansion.push(parameter);
        } else {
          expansion.failed = true;
        }
        break;
      case 'i':
        expansion.failed = incremented;
        incremented = true;
        ++parameter;
        break;
      case '{':
        pushConstant(expansion, format, at);
        break;
      case '\'':
        if (at + 1 < format.size() && format[at + 1] == '\'') {
          expansion.push(static_cast<unsigned char>(format[at]));
          at += 2;
        } else {
          expansion.failed = true;
        }
        break;
      case '+': {
        const std::int64_t second = expansion.pop();
        expansion.push(expansion.pop() + second);
        break;
      }
      case 'c':
        if (const std::int64_t value = expansion.pop(); value > 255) {
          expansion.failed = true;
        } else {
          expansion.put(value == 0 ? '\x80' : static_cast<char>(value));
        }
        break;
      default:
        --at;
        putNumber(expansion, format, at);
    }
  }
  return expansion.failed || (coded && !pushed) ? kNoExpansion : expansion.length;
}

}  // namespace progonka
