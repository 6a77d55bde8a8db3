// The Windows host parts of the stop and the text files: the cleanups on a
// fault, a stack overflow as 202; DOS names as Windows paths, a missing
// drive as a missing path, the refusals Windows alone makes, the attributes
// kept, and nothing left by a process ended from outside.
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
#include "dos/host.h"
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
  // Tells the parent which way the child ended: a run-time error, the stack overflow included,
  // arrives here as programStop, and a processor fault as the other cause.
  const std::string_view said = cause == StopCause::programStop ? "first:stop\n" : "first:fault\n";
  hostWriteStandardOutput(said.data(), said.size());
}

// The volatile store behind a call that is not inlined keeps the compiler from seeing the null
// constant and dropping the write or the code after it.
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
  // Both sides are compared as DWORD because the exception code 0xC0000005 has its top bit set and
  // would be negative as a signed 32-bit value.
  EXPECT_EQ(static_cast<DWORD>(child.status), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
}

volatile int depthSink = 0;

// Each call holds at least 4096 bytes of stack, and reading frame[1] after the inner call returns
// keeps the frame alive and rules out a tail call. Starting from 1, depth only grows, so the stack
// runs out long before the depth < 0 exit could matter.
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
  // The first 32 characters are the cleanup's 11 ("first:stop" and its newline) and the 21 of
  // "Runtime error 202 at ". The address after them varies, so only its width is checked, through
  // the total length below.
  ASSERT_EQ(child.output.substr(0, 32), "first:stop\nRuntime error 202 at ") << child.output;
  EXPECT_EQ(child.output.size(),
            std::string_view{"first:stop\nRuntime error 202 at 0000:0000.\r\n"}.size());
  EXPECT_EQ(child.status, 202);
}

// ---------------------------------------------------------------------------
// DOS names

void setDrive(const char* value) {
  // _putenv_s does not accept a null value, so nullptr is turned into a string first.
  _putenv_s("PROGONKA_DRIVE_D", value == nullptr ? "" : value);
}

struct NameCase {
  const char* dosName;
  const char* driveD;  // nullptr: unset
  const wchar_t* hostPath;
};

class HostPathOf : public ::testing::TestWithParam<NameCase> {};

TEST_P(HostPathOf, GivesTheWindowsPath) {
  const NameCase& c = GetParam();
  setDrive(c.driveD);
  HostPath path{};
  ASSERT_TRUE(hostPath(dosNameOf(c.dosName), path));
  EXPECT_EQ(std::wstring(path.data()), std::wstring(c.hostPath));
  setDrive(nullptr);
}

// With a drive setting, the part below the drive is joined to it by exactly one backslash, whether
// or not the setting ends in one: D:\a\b.txt under Z:\tmp gives Z:\tmp\a\b.txt. Names on C: or
// without a drive ignore the setting. Without one the name stays as written, so a lower-case d: is
// kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostPathOf,
    ::testing::Values(NameCase{"D:\\result.txt", nullptr, L"D:\\result.txt"},
                      NameCase{"d:\\result.txt", nullptr, L"d:\\result.txt"},
                      NameCase{"D:\\result.txt", "C:\\Work", L"C:\\Work\\result.txt"},
                      NameCase{"D:\\result.txt", "C:\\Work\\", L"C:\\Work\\result.txt"},
                      NameCase{"D:\\a\\b.txt", "Z:\\tmp", L"Z:\\tmp\\a\\b.txt"},
                      NameCase{"C:\\result.txt", "Z:\\tmp", L"C:\\result.txt"},
                      NameCase{"result.txt", "Z:\\tmp", L"result.txt"},
                      // Code page 866 bytes: "ж" is 0xA6, U+0436.
                      NameCase{"D:\\\xA6.txt", nullptr, L"D:\\\x0436.txt"}));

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
    // Maps D: to the test's own directory, so that D:\result.txt, assigned below, is the file
    // target() names.
    setDrive(directory_.string().c_str());
    ioResult = 0;
    assignTextFile(file_, "D:\\result.txt");
  }
  void TearDown() override {
    // Unfinished files are given up before the directory goes, because Windows normally refuses to
    // delete a file that is still open.
    discardUnfinishedFiles();
    setDrive(nullptr);
    ioResult = 0;
    std::error_code ignored;
    // A read-only file cannot be deleted on Windows, so write permission is restored first; the
    // error is ignored because many tests leave no such file.
    fs::permissions(target(), fs::perms::owner_write, fs::perm_options::add, ignored);
    fs::remove_all(directory_, ignored);
  }
  [[nodiscard]] fs::path target() const { return directory_ / "result.txt"; }

  fs::path directory_;
  TextFile file_;
};

TEST_F(TextFileTest, TheReplacedFileKeepsItsAttributes) {
  writeWhole(target(), "old text\r\n");
  ASSERT_NE(SetFileAttributesW(target().c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
  // Makes sure the attribute really took hold, or the check after the close would prove nothing.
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

TEST_F(TextFileTest, AStopBeforeTheCloseLeavesTheOldFileAsItWas) {
  writeWhole(target(), "old text\r\n");
  const ChildResult child = inChild([&] {
    rewriteTextFile(file_);
    // 300 bytes are two full 128-byte blocks and 44 more, so the stop comes when blocks have
    // already gone to the host but nothing has been committed.
    writeText(file_, std::string(300, 'n'));
    runTimeError(101, atImageOffset(0x20));
  });
  EXPECT_EQ(child.status, 101);
  EXPECT_EQ(readWhole(target()), "old text\r\n");
  EXPECT_EQ(entriesOf(directory_), std::set<std::string>{"result.txt"});
}

TEST_F(TextFileTest, AProcessEndedFromOutsideLeavesNoFileItMade) {
  const ChildResult child = inChild([&] {
    rewriteTextFile(file_);
    writeText(file_, std::string(300, 'n'));
    // TerminateProcess runs no handlers, destructors or registered cleanups, so whatever the child
    // created has to disappear without its help. The directory started empty and must be empty
    // again.
    TerminateProcess(GetCurrentProcess(), 9);
  });
  EXPECT_EQ(child.status, 9);
  EXPECT_TRUE(entriesOf(directory_).empty());
}

// A drive letter that names no drive.
wchar_t missingDrive() {
  const DWORD drives = GetLogicalDrives();
  for (wchar_t letter = L'Q'; letter <= L'Y'; ++letter) {
    // GetLogicalDrives gives one bit for each letter, with A: as bit 0, so Q: is tested at bit 16.
    if ((drives & (1u << (letter - L'A'))) == 0) {
      return letter;
    }
  }
  return L'\0';
}

// No drive D: (or another): a path that cannot be found, 003, as for a
// missing directory; never 002, which a wrong argument gives.
TEST_F(TextFileTest, AMissingDriveIsAPathNotFound) {
  const wchar_t letter = missingDrive();
  if (letter == L'\0') {
    GTEST_SKIP() << "every drive letter from Q: to Y: is in use";
  }
  setDrive(nullptr);
  const std::string name = std::string(1, static_cast<char>(letter)) + ":\\result.txt";
  assignTextFile(file_, name);
  rewriteTextFile(file_);
  EXPECT_EQ(ioResult, 3) << name;
  EXPECT_EQ(file_.mode, FileMode::closed);

  // A drive letter that leads nowhere: defined, but its directory is gone.
  const std::wstring drive{letter, L':'};
  const fs::path gone = directory_ / "gone";
  // The directory must exist while the letter is defined and is removed only afterwards, which
  // leaves a letter that is present but leads nowhere.
  fs::create_directory(gone);
  if (DefineDosDeviceW(0, drive.c_str(), gone.c_str()) == 0) {
    GTEST_SKIP() << "cannot define drive " << static_cast<char>(letter) << ":";
  }
  fs::remove(gone);
  // The first half left 3 pending; without this reset the second check could pass on the old
  // value.
  ioResult = 0;
  assignTextFile(file_, name);
  rewriteTextFile(file_);
  EXPECT_EQ(ioResult, 3) << name << " on a dangling drive";
  // The definition would outlive this process, so it is removed here; the exact match limits the
  // removal to this very mapping. The check above is an EXPECT so that its failure still reaches
  // this line.
  DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive.c_str(), gone.c_str());
}

// A read-only file is refused as Windows refuses it, at the create.
TEST_F(TextFileTest, AReadOnlyFileIsRefusedAtTheCreate) {
  writeWhole(target(), "old text\r\n");
  // On Windows, taking away write permission sets the file's read-only attribute.
  fs::permissions(target(), fs::perms::owner_write, fs::perm_options::remove);
  rewriteTextFile(file_);
  EXPECT_EQ(ioResult, 5);
  EXPECT_EQ(file_.mode, FileMode::closed);
  // The refusal must leave neither a helper file beside the target nor any change to the old text.
  EXPECT_EQ(entriesOf(directory_), std::set<std::string>{"result.txt"});
  EXPECT_EQ(readWhole(target()), "old text\r\n");
}

}  // namespace
}  // namespace progonka
