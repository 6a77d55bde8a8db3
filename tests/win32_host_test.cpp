// The Windows host parts of the stop and the text files: the cleanups on a
// fault, a stack overflow as 202; DOS names as Windows paths, the refusals at the
// create, the old file kept until the close, a staged rewrite for a file of
// two names, and no temporary file left.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "base/host.h"
#include "base/stop.h"
#include "child_process.h"
#include "dos/textfile.h"
#include "file_support.h"

namespace progonka {
namespace {

namespace fs = std::filesystem;

using progonka::testing::atImageOffset;
using progonka::testing::ChildResult;
using progonka::testing::inChild;

// ---------------------------------------------------------------------------
// The stop

void sayFirst(StopCause cause) {
  writeStandardOutput(cause == StopCause::programStop ? "first:stop\n" : "first:fault\n");
}

[[gnu::noinline]] void writeThroughNull(volatile int* pointer) {
  *pointer = 1;
}

TEST(Fault, RunsTheCleanupsAndEndsWithTheFaultsStatus) {
  const ChildResult child = inChild([] {
    startRuntime();
    registerCleanup(sayFirst);
    writeThroughNull(nullptr);
  });
  EXPECT_EQ(child.output, "first:fault\n");
  EXPECT_EQ(static_cast<DWORD>(child.status), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
}

volatile int depthSink = 0;

[[gnu::noinline]] int recurse(int depth) {
  std::array<volatile std::uint8_t, 4096> frame{};
  frame[0] = static_cast<std::uint8_t>(depth);
  depthSink = frame[0];
  return depth < 0 ? 0 : recurse(depth + 1) + frame[1];
}

TEST(Fault, AStackOverflowIsRunTimeError202) {
  const ChildResult child = inChild([] {
    startRuntime();
    registerCleanup(sayFirst);
    depthSink = recurse(1);
  });
  ASSERT_EQ(child.output.substr(0, 32), "first:stop\nRuntime error 202 at ") << child.output;
  EXPECT_EQ(child.output.size(),
            std::string_view{"first:stop\nRuntime error 202 at 0000:0000.\r\n"}.size());
  EXPECT_EQ(child.status, 202);
}

// ---------------------------------------------------------------------------
// DOS names

void setDrive(const char* value) {
  _putenv_s("PROGONKA_DRIVE_D", value == nullptr ? "" : value);
}

struct NameCase {
  const char* dosName;
  const char* driveD;  // nullptr: unset
  const char* hostPath;
};

class MapDosName : public ::testing::TestWithParam<NameCase> {};

TEST_P(MapDosName, GivesTheWindowsPath) {
  const NameCase& c = GetParam();
  setDrive(c.driveD);
  std::array<char, kHostPathCapacity> path{};
  ASSERT_TRUE(mapDosName(c.dosName, path));
  EXPECT_STREQ(path.data(), c.hostPath);
  setDrive(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapDosName,
    ::testing::Values(NameCase{"D:\\result.txt", nullptr, "D:\\result.txt"},
                      NameCase{"d:\\result.txt", nullptr, "d:\\result.txt"},
                      NameCase{"D:\\result.txt", "C:\\Work", "C:\\Work\\result.txt"},
                      NameCase{"D:\\result.txt", "C:\\Work\\", "C:\\Work\\result.txt"},
                      NameCase{"D:\\a\\b.txt", "Z:\\tmp", "Z:\\tmp\\a\\b.txt"},
                      NameCase{"C:\\result.txt", "Z:\\tmp", "C:\\result.txt"},
                      NameCase{"result.txt", "Z:\\tmp", "result.txt"},
                      // Code page 866 bytes: "ж" is 0xA6.
                      NameCase{"D:\\\xA6.txt", nullptr, "D:\\\xD0\xB6.txt"}));

// ---------------------------------------------------------------------------
// Text files

using progonka::testing::entriesOf;
using progonka::testing::readWhole;
using progonka::testing::writeWhole;

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named by the test alone: a child started for the test (inChild) works
    // in the same directory, which only the parent makes anew.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : test) {
      c = c == '/' ? '_' : c;
    }
    directory_ = fs::temp_directory_path() / ("progonka-win32-" + test);
    if (std::getenv("PROGONKA_CHILD_CALL") == nullptr) {
      fs::remove_all(directory_);
      fs::create_directories(directory_);
    }
    setDrive(directory_.string().c_str());
    ioResult = 0;
    assignTextFile(file_, "D:\\result.txt");
  }
  void TearDown() override {
    discardUnfinishedFiles();
    setDrive(nullptr);
    ioResult = 0;
    std::error_code ignored;
    fs::permissions(target(), fs::perms::owner_write, fs::perm_options::add, ignored);
    fs::remove_all(directory_, ignored);
  }
  [[nodiscard]] fs::path target() const { return directory_ / "result.txt"; }

  fs::path directory_;
  TextFile file_;
};

TEST_F(TextFileTest, ANewFileAppearsWholeAtTheClose) {
  rewriteTextFile(file_);
  ASSERT_EQ(ioResult, 0);
  const std::string line(126, 'x');
  writeText(file_, line);
  writeLineEnd(file_);  // 128 bytes: one block written
  writeText(file_, "tail");
  writeLineEnd(file_);
  EXPECT_EQ(ioResult, 0);
  // Meanwhile the created target is empty and the blocks are beside it.
  EXPECT_EQ(readWhole(target()), "");
  const std::set<std::string> during = entriesOf(directory_);
  ASSERT_EQ(during.size(), 2u);
  for (const std::string& name : during) {
    if (name != "result.txt") {
      EXPECT_EQ(fs::file_size(directory_ / name), 128u) << name;
    }
  }
  closeTextFile(file_);
  EXPECT_EQ(ioResult, 0);
  EXPECT_EQ(readWhole(target()), line + "\r\ntail\r\n");
  EXPECT_EQ(entriesOf(directory_), std::set<std::string>{"result.txt"});
  EXPECT_EQ(file_.mode, FileMode::closed);
}

TEST_F(TextFileTest, AnExistingFileStaysUntilTheClose) {
  writeWhole(target(), "old text\r\n");
  rewriteTextFile(file_);
  ASSERT_EQ(ioResult, 0);
  writeText(file_, std::string(300, 'n'));
  EXPECT_EQ(readWhole(target()), "old text\r\n");
  closeTextFile(file_);
  EXPECT_EQ(ioResult, 0);
  EXPECT_EQ(readWhole(target()), std::string(300, 'n'));
  EXPECT_EQ(entriesOf(directory_), std::set<std::string>{"result.txt"});
}

TEST_F(TextFileTest, TheReplacedFileKeepsItsAttributes) {
  writeWhole(target(), "old text\r\n");
  ASSERT_NE(SetFileAttributesW(target().c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
  ASSERT_EQ(GetFileAttributesW(target().c_str()) & FILE_ATTRIBUTE_HIDDEN,
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  rewriteTextFile(file_);
  ASSERT_EQ(ioResult, 0);
  writeText(file_, "new text");
  closeTextFile(file_);
  EXPECT_EQ(ioResult, 0);
  EXPECT_EQ(readWhole(target()), "new text");
  EXPECT_EQ(GetFileAttributesW(target().c_str()) & FILE_ATTRIBUTE_HIDDEN,
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(entriesOf(directory_), std::set<std::string>{"result.txt"});
}

TEST_F(TextFileTest, DiscardKeepsAnOldFileAndRemovesACreatedOne) {
  writeWhole(target(), "old text\r\n");
  rewriteTextFile(file_);
  writeText(file_, std::string(200, 'n'));
  discardUnfinishedFiles();
  EXPECT_EQ(readWhole(target()), "old text\r\n");
  EXPECT_EQ(entriesOf(directory_), std::set<std::string>{"result.txt"});

  fs::remove(target());
  assignTextFile(file_, "D:\\result.txt");
  rewriteTextFile(file_);
  writeText(file_, std::string(200, 'n'));
  discardUnfinishedFiles();
  EXPECT_TRUE(entriesOf(directory_).empty());
}

TEST_F(TextFileTest, AStopBeforeTheCloseLeavesTheOldFileAndNoTemporaryFile) {
  writeWhole(target(), "old text\r\n");
  const ChildResult child = inChild([&] {
    rewriteTextFile(file_);
    writeText(file_, std::string(300, 'n'));
    runTimeError(101, atImageOffset(0x20));
  });
  EXPECT_EQ(child.status, 101);
  EXPECT_EQ(readWhole(target()), "old text\r\n");
  EXPECT_EQ(entriesOf(directory_), std::set<std::string>{"result.txt"});
}

TEST_F(TextFileTest, AFileOfTwoNamesIsRewrittenInPlace) {
  writeWhole(target(), "old text\r\n");
  const fs::path other = directory_ / "other-name.txt";
  ASSERT_NE(CreateHardLinkW(other.c_str(), target().c_str(), nullptr), 0);
  rewriteTextFile(file_);
  ASSERT_EQ(ioResult, 0);
  writeText(file_, "new text");
  writeLineEnd(file_);
  EXPECT_EQ(readWhole(target()), "old text\r\n");
  EXPECT_EQ(entriesOf(directory_), (std::set<std::string>{"other-name.txt", "result.txt"}));
  closeTextFile(file_);
  EXPECT_EQ(ioResult, 0);
  EXPECT_EQ(readWhole(target()), "new text\r\n");
  EXPECT_EQ(readWhole(other), "new text\r\n");  // still one file
  EXPECT_EQ(entriesOf(directory_), (std::set<std::string>{"other-name.txt", "result.txt"}));
}

struct RefusalCase {
  const char* name;
  std::uint16_t code;
};

class TextFileRefusal : public TextFileTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TextFileRefusal, AtTheCreateWithItsDosNumber) {
  const std::string name = GetParam().name;
  std::set<std::string> before;
  if (name == "missing directory") {
    assignTextFile(file_, "D:\\no-such-directory\\result.txt");
  } else if (name == "directory in the way") {
    fs::create_directory(target());
  } else if (name == "read-only file") {
    writeWhole(target(), "old text\r\n");
    fs::permissions(target(), fs::perms::owner_write, fs::perm_options::remove);
  }
  before = entriesOf(directory_);
  rewriteTextFile(file_);
  EXPECT_EQ(ioResult, GetParam().code);
  EXPECT_EQ(file_.mode, FileMode::closed);
  EXPECT_EQ(entriesOf(directory_), before);
  if (name == "read-only file") {
    EXPECT_EQ(readWhole(target()), "old text\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TextFileRefusal,
                         ::testing::Values(RefusalCase{"missing directory", 3},
                                           RefusalCase{"directory in the way", 5},
                                           RefusalCase{"read-only file", 5}),
                         [](const ::testing::TestParamInfo<RefusalCase>& item) {
                           std::string name = item.param.name;
                           for (char& c : name) {
                             c = c == ' ' || c == '-' ? '_' : c;
                           }
                           return name;
                         });

TEST_F(TextFileTest, OperationsOnAClosedFileReport103) {
  writeText(file_, "x");
  EXPECT_EQ(ioResult, 103);
  ioResult = 0;
  closeTextFile(file_);
  EXPECT_EQ(ioResult, 103);
}

}  // namespace
}  // namespace progonka
