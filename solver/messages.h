// Every text the program writes, in one place: written here in UTF-8 as the
// PC screen shows it, and turned into the console's code page 866 bytes
// while the program is compiled, through the table of glyphs. A character
// with no code page 866 byte does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/cp866_glyphs.h"

namespace progonka {

// Code page 866 bytes of fixed capacity.
template <std::size_t Capacity>
struct Cp866Text {
  std::array<char, Capacity> bytes{};
  std::size_t length = 0;
  [[nodiscard]] constexpr std::string_view view() const { return {bytes.data(), length}; }
};

namespace detail {

// Stands in for a compile-time error: a call is not a constant expression.
inline void textIsNotCp866() {}

// The code point that starts at `utf8[at]`, and moves `at` past it.
constexpr std::uint32_t nextCodePoint(std::u8string_view utf8, std::size_t& at) {
  const auto byte = [&utf8](std::size_t i) {
    if (i >= utf8.size() || (utf8[i] & 0xC0u) != 0x80u) {
      textIsNotCp866();  // cut or malformed UTF-8
    }
    return static_cast<std::uint32_t>(utf8[i] & 0x3Fu);
  };
  const auto lead = static_cast<std::uint32_t>(utf8[at]);
  if (lead < 0x80u) {
    at += 1;
    return lead;
  }
  if ((lead & 0xE0u) == 0xC0u) {
    const std::uint32_t codePoint = ((lead & 0x1Fu) << 6) | byte(at + 1);
    at += 2;
    return codePoint;
  }
  if ((lead & 0xF0u) == 0xE0u) {
    const std::uint32_t codePoint = ((lead & 0x0Fu) << 12) | (byte(at + 1) << 6) | byte(at + 2);
    at += 3;
    return codePoint;
  }
  textIsNotCp866();  // four-byte forms lie outside the table
  return 0;
}

}  // namespace detail

// The code page 866 bytes that show as the UTF-8 text `utf8`.
template <std::size_t N>
consteval Cp866Text<N - 1> cp866(const char8_t (&utf8)[N]) {
  const std::u8string_view text(utf8, N - 1);
  Cp866Text<N - 1> out;
  for (std::size_t at = 0; at < text.size();) {
    const int byte = cp866ByteOfGlyph(detail::nextCodePoint(text, at));
    if (byte < 0) {
      detail::textIsNotCp866();
    }
    out.bytes[out.length++] = static_cast<char>(static_cast<std::uint8_t>(byte));
  }
  return out;
}

namespace messages {

inline constexpr auto kTitleText = cp866(u8"Метод прогонки (Korvalen)");
inline constexpr auto kInitializingText = cp866(u8"Инициализация..");
// Begins with the control byte 0x1C, which the screen shows as "∟".
inline constexpr auto kPreparingText = cp866(u8"∟> Подготовка мультииндексов ..");
inline constexpr auto kCompletedText = cp866(u8"Completed..");
inline constexpr auto kTargetDoneText = cp866(u8"Target D O N E !");
inline constexpr auto kCheckingText = cp866(u8"Проверка результатов по уравнениям!");
inline constexpr auto kOutputText = cp866(u8"Вывод:");
inline constexpr auto kResultFileNameText = cp866(u8"D:\\result.txt");

}  // namespace messages

// The title line of a run.
inline constexpr std::string_view kTitle = messages::kTitleText.view();
// While the system is filled.
inline constexpr std::string_view kInitializing = messages::kInitializingText.view();
inline constexpr std::string_view kPreparing = messages::kPreparingText.view();
// After the system is filled, and again after equation 20 is swept.
inline constexpr std::string_view kCompleted = messages::kCompletedText.view();
// After the last equation is swept.
inline constexpr std::string_view kTargetDone = messages::kTargetDoneText.view();
// Before the check of equation 1, and before the listing.
inline constexpr std::string_view kChecking = messages::kCheckingText.view();
inline constexpr std::string_view kOutput = messages::kOutputText.view();
// The result file.
inline constexpr std::string_view kResultFileName = messages::kResultFileNameText.view();

}  // namespace progonka
