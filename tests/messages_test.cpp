// The program's texts: the code page 866 bytes that the UTF-8 source turns
// into, pinned byte for byte while the test compiles, and each byte read back
// through the table of glyphs to the UTF-8 text it was written as.
#include "solver/messages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/cp866.h"
#include "test_support.h"

namespace progonka {
namespace {

// The bytes the console receives.
static_assert(kTitle == "\x8C\xA5\xE2\xAE\xA4 \xAF\xE0\xAE\xA3\xAE\xAD\xAA\xA8 (Korvalen)");
static_assert(kInitializing == "\x88\xAD\xA8\xE6\xA8\xA0\xAB\xA8\xA7\xA0\xE6\xA8\xEF..");
static_assert(kPreparing ==
              "\x1C> \x8F\xAE\xA4\xA3\xAE\xE2\xAE\xA2\xAA\xA0 "
              "\xAC\xE3\xAB\xEC\xE2\xA8\xA8\xAD\xA4\xA5\xAA\xE1\xAE\xA2 ..");
static_assert(kPreparing.size() == 31);
static_assert(kCompleted == "Completed..");
static_assert(kTargetDone == "Target D O N E !");
static_assert(kChecking ==
              "\x8F\xE0\xAE\xA2\xA5\xE0\xAA\xA0 \xE0\xA5\xA7\xE3\xAB\xEC\xE2\xA0\xE2\xAE\xA2 "
              "\xAF\xAE \xE3\xE0\xA0\xA2\xAD\xA5\xAD\xA8\xEF\xAC!");
static_assert(kOutput == "\x82\xEB\xA2\xAE\xA4:");
static_assert(kResultFileName == "D:\\result.txt");

// The conversion while compiling: each character to its one byte.
static_assert(cp866(u8"").view().empty());
static_assert(cp866(u8" ").view() == " ");  // the blank is 0x20, not 0x00
static_assert(cp866(u8"∟☺⌂").view() == "\x1C\x01\x7F");
static_assert(cp866(u8"АЯаяЁё°\u00A0").view() == "\x80\x9F\xA0\xEF\xF0\xF1\xF8\xFF");

struct TextCase {
  const char* name;
  std::string_view bytes;
  std::u8string_view utf8;
};

class MessageText : public ::testing::TestWithParam<TextCase> {};

// Each byte shows on the screen as the character the source wrote.
TEST_P(MessageText, ShowsAsItsSource) {
  const TextCase& c = GetParam();
  std::string shown;
  for (const char byte : c.bytes) {
    std::array<char, 4> utf8{};
    const std::size_t length =
        encodeUtf8(kCp866Glyphs[static_cast<std::uint8_t>(byte)], std::span<char, 4>(utf8));
    shown.append(utf8.data(), length);
  }
  EXPECT_EQ(shown, std::string(c.utf8.begin(), c.utf8.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageText,
    ::testing::Values(TextCase{"Title", kTitle, u8"Метод прогонки (Korvalen)"},
                      TextCase{"Initializing", kInitializing, u8"Инициализация.."},
                      TextCase{"Preparing", kPreparing, u8"∟> Подготовка мультииндексов .."},
                      TextCase{"Completed", kCompleted, u8"Completed.."},
                      TextCase{"TargetDone", kTargetDone, u8"Target D O N E !"},
                      TextCase{"Checking", kChecking, u8"Проверка результатов по уравнениям!"},
                      TextCase{"Output", kOutput, u8"Вывод:"},
                      TextCase{"ResultFileName", kResultFileName, u8"D:\\result.txt"}),
    testing::caseName<TextCase>);

}  // namespace
}  // namespace progonka
