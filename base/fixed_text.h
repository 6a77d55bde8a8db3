// A text of fixed capacity built without the heap: appended strings, decimal
// numbers with a least number of digits, upper-case hexadecimal. What does not
// fit is dropped and noted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace progonka {

template <std::size_t Capacity>
class FixedText {
 public:
  constexpr FixedText& append(std::string_view text) {
    for (const char c : text) {
      put(c);
    }
    return *this;
  }

  constexpr FixedText& append(char c) {
    put(c);
    return *this;
  }

  // `value` in decimal, with leading zeros up to `minDigits` digits.
  constexpr FixedText& decimal(std::uint64_t value, std::size_t minDigits = 1) {
    std::array<char, 20> digits{};
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (std::size_t i = count; i < minDigits; ++i) {
      put('0');
    }
    while (count > 0) {
      put(digits[--count]);
    }
    return *this;
  }

  // The low `digitCount` hexadecimal digits of `value`, upper case.
  constexpr FixedText& hex(std::uint64_t value, std::size_t digitCount) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    for (std::size_t i = digitCount; i > 0; --i) {
      const std::size_t shift = 4 * (i - 1);
      put(shift < 64 ? kDigits[(value >> shift) & 0xFu] : '0');
    }
    return *this;
  }

  // Empty again; the bytes beyond the length are left as they are.
  constexpr void clear() {
    length_ = 0;
    overflow_ = false;
  }

  [[nodiscard]] constexpr std::string_view view() const { return {bytes_.data(), length_}; }
  [[nodiscard]] constexpr std::size_t size() const { return length_; }
  [[nodiscard]] constexpr bool overflowed() const { return overflow_; }
  // NUL-terminated when there was room for the terminator.
  [[nodiscard]] const char* c_str() {
    if (length_ < Capacity) {
      bytes_[length_] = '\0';
    } else {
      overflow_ = true;
      bytes_[Capacity - 1] = '\0';
    }
    return bytes_.data();
  }

 private:
  constexpr void put(char c) {
    if (length_ < Capacity) {
      bytes_[length_++] = c;
    } else {
      overflow_ = true;
    }
  }

  // The length first: a short text in a large room touches one page.
  std::size_t length_ = 0;
  bool overflow_ = false;
  std::array<char, Capacity> bytes_{};
};

}  // namespace progonka
