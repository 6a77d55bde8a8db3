// A terminal's column move (its terminfo hpa or cuf, terminfo(5)'s
// parameterized strings) worked out for one column, in the forms terminal
// descriptions give those moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

namespace progonka {

inline constexpr std::size_t kNoExpansion = std::numeric_limits<std::size_t>::max();

// `format` worked out for the parameter `column` (%p1) into `out`: its
// length, or kNoExpansion when it does not fit or uses more than
//   %p1           push the parameter (after %i: the parameter plus one)
//   %i            the parameter plus one, at most once
//   %{n}          push the decimal number n
//   %'c'          push the byte c
//   %+            pop two, push their sum
//   %d %Nd %.Md %N.Md, and the same with X
//                 pop, print as printf prints it (N and M one digit each)
//   %c            pop, send as one byte (0 as 0200, as a 7-bit terminal
//                 takes it); a value above 255 is refused
// with a stack of a few numbers below 2^31, never popped when empty, and
// %p1 at least once where any of these is used (without, the terminal
// library reads the string by termcap's rules). Every other byte is sent as
// it is.
std::size_t expandParameter(std::string_view format, std::uint16_t column, std::span<char> out);

}  // namespace progonka
