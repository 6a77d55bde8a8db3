// The text-file host's contract (dos/host.h), the same for every
// host: run against the POSIX host natively and under the emulators, and
// against the Windows host under wine. Each case drives the host's calls as
// the portable part does and looks at the files as a user would.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "dos/host.h"
#include "dos/textfile.h"
#include "file_support.h"

namespace progonka {
namespace {

namespace fs = std::filesystem;

using progonka::testing::entriesOf;
using progonka::testing::readWhole;
using progonka::testing::writeWhole;
using Names = std::set<std::string>;

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void setVariable(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

class HostContract : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    directory_ = progonka::testing::freshDirectory("progonka-contract-" + test);
  }
  void TearDown() override {
    for (std::size_t slot = 0; slot < kMaxOpenFiles; ++slot) {
      hostDiscard(slot);
    }
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
  [[nodiscard]] fs::path target() const { return directory_ / "result.txt"; }
  // The host's form of a path of the machine's.
  [[nodiscard]] static HostPath pathOf(const fs::path& path) {
#ifdef _WIN32
    const std::wstring text = path.wstring();
#else
    const std::string text = path.string();
#endif
    HostPath out{};
    text.copy(out.data(), out.size() - 1);
    return out;
  }

  // The new text in blocks of 128 bytes, as the portable part gives it.
  static std::uint16_t writeBlocks(std::size_t slot, std::string_view text) {
    for (std::size_t offset = 0; offset < text.size(); offset += 128) {
      const std::uint16_t error = hostWriteBlock(slot, bytesOf(text.substr(offset, 128)), offset);
      if (error != 0) {
        return error;
      }
    }
    return 0;
  }

  fs::path directory_;
};

// How a target is found before the open, and what the contract promises for
// it at each step.
struct TargetCase {
  const char* name;
  const char* previous;  // nullptr: no file
  const char* newText;
  bool hardLinked;  // a second name, which must show the new text too
};

const std::array kTargets{
    TargetCase{"no previous file", nullptr, "new text\r\n", false},
    TargetCase{"a shorter old text", "old\r\n", "a longer new text\r\n", false},
    TargetCase{"a longer old text", "a much longer old text, cut at the commit\r\n", "new\r\n",
               false},
    TargetCase{"several blocks over one", "old\r\n", nullptr, false},
    TargetCase{"an empty new text", "old\r\n", "", false},
    TargetCase{"a second hard link", "old text\r\n", "new text\r\n", true},
};

// The machine's files as a WebAssembly program sees them under node take no
// second hard link: there the cases that need one are left out.
#if defined(__EMSCRIPTEN__)
constexpr bool kHardLinksMade = false;
#else
constexpr bool kHardLinksMade = true;
#endif

std::string newTextOf(const TargetCase& c) {
  return c.newText != nullptr ? std::string(c.newText) : std::string(700, 'n') + "\r\n";
}

// An empty directory with the target as `c` has it; the names it holds.
Names makeTarget(const fs::path& directory, const TargetCase& c) {
  fs::remove_all(directory);
  fs::create_directories(directory);
  if (c.previous != nullptr) {
    writeWhole(directory / "result.txt", c.previous);
  }
  if (c.hardLinked) {
    fs::create_hard_link(directory / "result.txt", directory / "other.txt");
  }
  return entriesOf(directory);
}

TEST_F(HostContract, TheOldTextStaysUntilTheCommitThenTheNewOneWhole) {
  for (const auto& c : kTargets) {
    if (c.hardLinked && !kHardLinksMade) {
      continue;
    }
    SCOPED_TRACE(c.name);
    const Names before = makeTarget(directory_, c);
    const std::string text = newTextOf(c);
    ASSERT_EQ(hostOpenTarget(0, pathOf(target())), 0);
    ASSERT_EQ(writeBlocks(0, text), 0);
    if (c.previous != nullptr) {
      EXPECT_EQ(readWhole(target()), c.previous);
      EXPECT_EQ(entriesOf(directory_), before);
    }
    ASSERT_EQ(hostCommit(0, bytesOf(text)), 0);
    ASSERT_EQ(hostRelease(0), 0);
    EXPECT_EQ(readWhole(target()), text);
    if (c.hardLinked) {
      EXPECT_EQ(readWhole(directory_ / "other.txt"), text);  // still one file
    }
    Names after = before;
    after.insert("result.txt");
    EXPECT_EQ(entriesOf(directory_), after);
  }
}

TEST_F(HostContract, ADiscardLeavesTheDirectoryAsItWas) {
  for (const auto& c : kTargets) {
    if (c.hardLinked && !kHardLinksMade) {
      continue;
    }
    SCOPED_TRACE(c.name);
    const Names before = makeTarget(directory_, c);
    ASSERT_EQ(hostOpenTarget(1, pathOf(target())), 0);
    ASSERT_EQ(writeBlocks(1, newTextOf(c)), 0);
    hostDiscard(1);
    EXPECT_EQ(entriesOf(directory_), before);
    if (c.previous != nullptr) {
      EXPECT_EQ(readWhole(target()), c.previous);
    }
    hostDiscard(1);  // nothing more for a free slot
    EXPECT_EQ(entriesOf(directory_), before);
  }
}

// A stop between the commit and the release discards the slot: the
// complete text stays.
TEST_F(HostContract, ADiscardAfterTheCommitKeepsTheNewText) {
  for (const auto& c : kTargets) {
    if (c.hardLinked && !kHardLinksMade) {
      continue;
    }
    SCOPED_TRACE(c.name);
    Names after = makeTarget(directory_, c);
    after.insert("result.txt");
    const std::string text = newTextOf(c);
    ASSERT_EQ(hostOpenTarget(2, pathOf(target())), 0);
    ASSERT_EQ(writeBlocks(2, text), 0);
    ASSERT_EQ(hostCommit(2, bytesOf(text)), 0);
    hostDiscard(2);
    EXPECT_EQ(readWhole(target()), text);
    EXPECT_EQ(entriesOf(directory_), after);
  }
}

TEST_F(HostContract, SlotsAreIndependent) {
  const fs::path second = directory_ / "second.txt";
  writeWhole(second, "old second\r\n");
  ASSERT_EQ(hostOpenTarget(2, pathOf(target())), 0);
  ASSERT_EQ(hostOpenTarget(3, pathOf(second)), 0);
  ASSERT_EQ(writeBlocks(2, "first's text"), 0);
  ASSERT_EQ(writeBlocks(3, "second's text"), 0);
  hostDiscard(3);
  ASSERT_EQ(hostCommit(2, bytesOf("first's text")), 0);
  ASSERT_EQ(hostRelease(2), 0);
  EXPECT_EQ(readWhole(target()), "first's text");
  EXPECT_EQ(readWhole(second), "old second\r\n");
  EXPECT_EQ(entriesOf(directory_), (Names{"result.txt", "second.txt"}));
}

struct RefusalCase {
  const char* name;
  std::uint16_t code;
};

TEST_F(HostContract, RefusalsAtTheOpenWithTheirNumbersAndNothingMade) {
  const std::array cases{
      RefusalCase{"a missing directory", 3},
      RefusalCase{"a file where a directory should be", 3},
      RefusalCase{"a directory in the way", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    fs::path path = target();
    const std::string name = c.name;
    if (name == "a missing directory") {
      path = directory_ / "missing" / "result.txt";
    } else if (name == "a file where a directory should be") {
      writeWhole(directory_ / "plain", "");
      path = directory_ / "plain" / "result.txt";
    } else {
      fs::create_directory(target());
    }
    const Names before = entriesOf(directory_);
    EXPECT_EQ(hostOpenTarget(0, pathOf(path)), c.code);
    EXPECT_EQ(entriesOf(directory_), before);
    // The slot stays free: the next open takes it.
    ASSERT_EQ(hostOpenTarget(0, pathOf(directory_ / "next.txt")), 0);
    hostDiscard(0);
    EXPECT_EQ(entriesOf(directory_), before);
  }
}

// How each host writes a DOS name as a path of its own: the drive's
// directory when the variable names one, else the host's reading of the
// name (POSIX: below the drive; Windows and the page: the name as it is).
struct NameCase {
  const char* dosName;
  const char* driveD;  // PROGONKA_DRIVE_D, "" = unset
  const char* posix;
  const char* page;
  const char* windows;
};

std::string narrow(const HostPath& path) {
  std::string text;
  for (std::size_t i = 0; path[i] != 0; ++i) {
    text += static_cast<char>(path[i]);
  }
  return text;
}

TEST_F(HostContract, DosNamesBecomeTheHostsPaths) {
  const std::array cases{
      NameCase{"D:\\result.txt", "", "result.txt", "D:/result.txt", "D:\\result.txt"},
      NameCase{"d:\\result.txt", "", "result.txt", "d:/result.txt", "d:\\result.txt"},
      NameCase{"D:\\result.txt", "/data/out", "/data/out/result.txt", "/data/out/result.txt",
               "/data/out\\result.txt"},
      NameCase{"D:\\result.txt", "/data/out/", "/data/out/result.txt", "/data/out/result.txt",
               "/data/out/result.txt"},
      NameCase{"D:\\dir\\sub\\Name.TXT", "rel", "rel/dir/sub/Name.TXT", "rel/dir/sub/Name.TXT",
               "rel\\dir\\sub\\Name.TXT"},
      NameCase{"D:\\dir\\sub\\Name.TXT", "", "dir/sub/Name.TXT", "D:/dir/sub/Name.TXT",
               "D:\\dir\\sub\\Name.TXT"},
      NameCase{"D:result.txt", "/d", "/d/result.txt", "/d/result.txt", "/d\\result.txt"},
      NameCase{"C:\\a b.txt", "/d", "a b.txt", "C:/a b.txt", "C:\\a b.txt"},
      NameCase{"result.txt", "/d", "result.txt", "result.txt", "result.txt"},
      NameCase{"\\top\\name", "/d", "/top/name", "/top/name", "\\top\\name"},
      NameCase{"1:\\x", "/d", "1:/x", "1:/x", "1:\\x"},
      NameCase{"D:\\a\\\\b", "", "a//b", "D:/a//b", "D:\\a\\\\b"},
  };
  for (const auto& c : cases) {
    setVariable("PROGONKA_DRIVE_D", c.driveD);
    HostPath path{};
    ASSERT_TRUE(hostPath(dosNameOf(c.dosName), path)) << c.dosName;
#if defined(_WIN32)
    const char* expected = c.windows;
#elif defined(__EMSCRIPTEN__)
    const char* expected = c.page;
#else
    const char* expected = c.posix;
#endif
    EXPECT_EQ(narrow(path), expected) << c.dosName << " with D=" << c.driveD;
  }
  // A directory that leaves no room for the name.
  setVariable("PROGONKA_DRIVE_D", std::string(kHostPathCapacity - 4, 'x').c_str());
  HostPath path{};
  EXPECT_FALSE(hostPath(dosNameOf("D:\\result.txt"), path));
  setVariable("PROGONKA_DRIVE_D", "");
}

}  // namespace
}  // namespace progonka
