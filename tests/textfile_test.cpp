// Text files: DOS name mapping, 128-byte block writes, the atomic replace of
// the target, and the ioResult numbers of real faults.
#include "dos/textfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/stop.h"
#include "dos/posix/errno_map.h"
#include "file_support.h"

namespace progonka {
namespace {

namespace fs = std::filesystem;

constexpr int kSkipped = 77;  // a child could not set up its fault

using progonka::testing::entriesOf;
using progonka::testing::readWhole;
using progonka::testing::writeWhole;

// Runs `body` in a child process and returns its wait status.
template <typename Body>
int inChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// ---------------------------------------------------------------------------
// DOS names on the host

struct MappingCase {
  const char* dosName;
  const char* driveD;  // PROGONKA_DRIVE_D, nullptr = unset
  const char* driveC;  // PROGONKA_DRIVE_C, nullptr = unset
  const char* hostPath;
};

void setOrUnset(const char* variable, const char* value) {
  if (value == nullptr) {
    unsetenv(variable);
  } else {
    setenv(variable, value, 1);
  }
}

TEST(MapDosName, TableOfNames) {
  const std::array cases{
      MappingCase{"D:\\result.txt", nullptr, nullptr, "result.txt"},
      MappingCase{"D:\\result.txt", "/data/out", nullptr, "/data/out/result.txt"},
      MappingCase{"D:\\result.txt", "/data/out/", nullptr, "/data/out/result.txt"},
      MappingCase{"d:\\result.txt", "/data/out", nullptr, "/data/out/result.txt"},
      MappingCase{"D:\\dir\\sub\\Name.TXT", "rel", nullptr, "rel/dir/sub/Name.TXT"},
      MappingCase{"D:\\dir\\sub\\Name.TXT", nullptr, nullptr, "dir/sub/Name.TXT"},
      MappingCase{"D:result.txt", "/d", nullptr, "/d/result.txt"},
      MappingCase{"C:\\a b.txt", "/d", nullptr, "a b.txt"},
      MappingCase{"C:\\a b.txt", "/d", "/c", "/c/a b.txt"},
      MappingCase{"D:\\result.txt", "", nullptr, "result.txt"},
      MappingCase{"result.txt", "/d", nullptr, "result.txt"},
      MappingCase{"dir\\name", "/d", nullptr, "dir/name"},
      MappingCase{"\\top\\name", "/d", nullptr, "/top/name"},
      MappingCase{"1:\\x", "/d", nullptr, "1:/x"},
  };
  for (const auto& c : cases) {
    setOrUnset("PROGONKA_DRIVE_D", c.driveD);
    setOrUnset("PROGONKA_DRIVE_C", c.driveC);
    std::array<char, kHostPathCapacity> host{};
    ASSERT_TRUE(mapDosName(c.dosName, host)) << c.dosName;
    EXPECT_STREQ(host.data(), c.hostPath)
        << c.dosName << " with D=" << (c.driveD ? c.driveD : "(unset)");
  }
  unsetenv("PROGONKA_DRIVE_D");
  unsetenv("PROGONKA_DRIVE_C");
}

TEST(MapDosName, RefusesWhatDoesNotFit) {
  const std::string longDir(kHostPathCapacity - 4, 'x');
  setenv("PROGONKA_DRIVE_D", longDir.c_str(), 1);
  std::array<char, kHostPathCapacity> host{};
  EXPECT_FALSE(mapDosName("D:\\result.txt", host));
  std::array<char, 8> small{};
  unsetenv("PROGONKA_DRIVE_D");
  EXPECT_TRUE(mapDosName("D:\\1234567", small));
  EXPECT_STREQ(small.data(), "1234567");
  EXPECT_FALSE(mapDosName("D:\\12345678", small));
}

TEST(AssignTextFile, KeepsAtMost79Bytes) {
  TextFile file;
  const std::string longName = std::string(70, 'a') + "0123456789ABCDEF";
  assignTextFile(file, longName);
  EXPECT_EQ(file.nameLength, 79);
  EXPECT_EQ(std::string(file.name.data(), file.nameLength), longName.substr(0, 79));
  EXPECT_EQ(file.mode, FileMode::closed);

  assignTextFile(file, "D:\\result.txt");
  EXPECT_EQ(file.nameLength, 13);
  EXPECT_STREQ(file.name.data(), "D:\\result.txt");
}

// ---------------------------------------------------------------------------
// Writing and replacing

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "textfile-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    setenv("PROGONKA_DRIVE_D", dir_.c_str(), 1);
    ioResult = 0;
  }
  void TearDown() override {
    unsetenv("PROGONKA_DRIVE_D");
    ioResult = 0;
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }
  fs::path target() const { return dir_ / "result.txt"; }
  // What has reached the file the blocks go to (read through its handle).
  static struct stat staged(const TextFile& file) {
    struct stat status {};
    fstat(file.handle, &status);
    return status;
  }
  static std::uintmax_t stagedSize(const TextFile& file) {
    return static_cast<std::uintmax_t>(staged(file).st_size);
  }
  static std::string stagedText(const TextFile& file) {
    std::string text(stagedSize(file), '\0');
    const ssize_t got = pread(file.handle, text.data(), text.size(), 0);
    text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return text;
  }

  fs::path dir_;
};

TEST_F(TextFileTest, BlocksOf128BytesGoToAnUnnamedFileRenamedIntoPlaceByTheClose) {
  TextFile file;
  assignTextFile(file, "D:\\result.txt");
  rewriteTextFile(file);
  ASSERT_EQ(ioResult, 0);
  ASSERT_EQ(file.mode, FileMode::output);
  // Nothing to be seen, nor to be left by a process killed outright.
  EXPECT_TRUE(entriesOf(dir_).empty());
  const struct stat replacement = staged(file);
  struct stat directory {};
  ASSERT_EQ(stat(dir_.c_str(), &directory), 0);
  EXPECT_EQ(replacement.st_dev, directory.st_dev);  // made on the target's file system

  std::string expected;
  auto put = [&](const std::string& bytes) {
    writeText(file, bytes);
    expected += bytes;
  };
  put("abc");
  writeLineEnd(file);  // a line end forces no write
  expected += "\r\n";
  EXPECT_EQ(stagedSize(file), 0u);
  put(std::string(122, 'x'));  // 127 bytes pending
  EXPECT_EQ(stagedSize(file), 0u);
  writeLineEnd(file);  // the CR fills the block, the LF stays
  expected += "\r\n";
  EXPECT_EQ(stagedSize(file), 128u);
  EXPECT_EQ(file.count, 1);
  put(std::string(300, 'y'));  // two more blocks, 45 bytes pending
  EXPECT_EQ(stagedSize(file), 384u);
  EXPECT_EQ(file.count, 45);
  EXPECT_EQ(stagedText(file), expected.substr(0, 384));
  EXPECT_TRUE(entriesOf(dir_).empty());

  closeTextFile(file);
  EXPECT_EQ(ioResult, 0);
  EXPECT_EQ(file.mode, FileMode::closed);
  EXPECT_EQ(readWhole(target()), expected);
  EXPECT_EQ(entriesOf(dir_), std::set<std::string>{"result.txt"});
  struct stat placed {};
  ASSERT_EQ(stat(target().c_str(), &placed), 0);
  EXPECT_EQ(placed.st_ino, replacement.st_ino);  // renamed into place, not copied
}

TEST_F(TextFileTest, ExistingTargetIsReplacedOnlyByTheClose) {
  writeWhole(target(), "previous good result\r\n");
  TextFile file;
  assignTextFile(file, "D:\\result.txt");
  rewriteTextFile(file);
  ASSERT_EQ(ioResult, 0);
  writeText(file, std::string(700, 'n'));
  EXPECT_EQ(readWhole(target()), "previous good result\r\n");
  closeTextFile(file);
  EXPECT_EQ(ioResult, 0);
  EXPECT_EQ(readWhole(target()), std::string(700, 'n'));
  EXPECT_EQ(entriesOf(dir_), std::set<std::string>{"result.txt"});
}

TEST_F(TextFileTest, ReplacesTheFileALinkNamesAndKeepsTheLink) {
  const fs::path real = dir_ / "real.txt";
  writeWhole(real, "old");
  fs::create_symlink(real, target());
  TextFile file;
  assignTextFile(file, "D:\\result.txt");
  rewriteTextFile(file);
  ASSERT_EQ(ioResult, 0);
  writeText(file, "new");
  closeTextFile(file);
  EXPECT_EQ(ioResult, 0);
  EXPECT_TRUE(fs::is_symlink(target()));
  EXPECT_EQ(readWhole(real), "new");
  EXPECT_EQ(entriesOf(dir_), (std::set<std::string>{"real.txt", "result.txt"}));
}

TEST_F(TextFileTest, NothingIsWrittenWhileAnErrorIsPendingAndTheTargetStays) {
  writeWhole(target(), "previous");
  TextFile file;
  assignTextFile(file, "D:\\result.txt");
  rewriteTextFile(file);
  ASSERT_EQ(ioResult, 0);
  writeText(file, std::string(130, 'a'));
  EXPECT_EQ(stagedSize(file), 128u);
  ioResult = 162;  // as a failed operation leaves it
  writeText(file, std::string(300, 'b'));
  writeLineEnd(file);
  EXPECT_EQ(file.count, 2);
  EXPECT_EQ(stagedSize(file), 128u);

  const int handle = file.handle;
  closeTextFile(file);
  EXPECT_EQ(ioResult, 162);  // the first error is kept
  EXPECT_EQ(file.mode, FileMode::closed);
  EXPECT_EQ(fcntl(handle, F_GETFD), -1);  // closed all the same
  EXPECT_EQ(readWhole(target()), "previous");
  EXPECT_EQ(entriesOf(dir_), std::set<std::string>{"result.txt"});
}

TEST_F(TextFileTest, OperationsOnAClosedFileReport103) {
  TextFile file;
  assignTextFile(file, "D:\\result.txt");
  writeText(file, "x");
  EXPECT_EQ(ioResult, 103);
  ioResult = 0;
  closeTextFile(file);
  EXPECT_EQ(ioResult, 103);
  EXPECT_TRUE(entriesOf(dir_).empty());
}

// The set-ups whose new text takes the other way in: rewritten in place,
// so that the target stays the same file.
struct InPlaceCase {
  const char* name;
  void (*setUp)(const fs::path& target);
  const char* sameFile;  // another name that must show the same text, or nullptr
};

const std::array kInPlaceCases{
    InPlaceCase{"a second hard link",
                [](const fs::path& target) {
                  fs::create_hard_link(target, target.parent_path() / "other.txt");
                },
                "other.txt"},
    InPlaceCase{"an extended attribute",
                [](const fs::path& target) {
                  if (setxattr(target.c_str(), "user.origin", "kept", 4, 0) != 0) {
                    GTEST_SKIP() << "no user attributes on this file system";
                  }
                },
                nullptr},
};

TEST_F(TextFileTest, AFileThatARenameWouldChangeIsRewrittenInPlaceOnlyByTheClose) {
  for (const auto& c : kInPlaceCases) {
    SCOPED_TRACE(c.name);
    ioResult = 0;
    writeWhole(target(), "previous");
    c.setUp(target());
    if (::testing::Test::IsSkipped()) {
      return;
    }
    const auto names = entriesOf(dir_);
    struct stat before {};
    ASSERT_EQ(stat(target().c_str(), &before), 0);
    TextFile file;
    assignTextFile(file, "D:\\result.txt");
    rewriteTextFile(file);
    ASSERT_EQ(ioResult, 0);
    const struct stat staging = staged(file);
    EXPECT_EQ(staging.st_nlink, 0u);  // unnamed: nothing to leave behind
    EXPECT_NE(staging.st_ino, before.st_ino);
    writeText(file, std::string(300, 'n'));
    EXPECT_EQ(readWhole(target()), "previous");
    EXPECT_EQ(entriesOf(dir_), names);

    closeTextFile(file);
    EXPECT_EQ(ioResult, 0);
    EXPECT_EQ(readWhole(target()), std::string(300, 'n'));
    struct stat after {};
    ASSERT_EQ(stat(target().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    if (c.sameFile != nullptr) {
      EXPECT_EQ(readWhole(dir_ / c.sameFile), std::string(300, 'n'));
    }
    EXPECT_EQ(entriesOf(dir_), names);
    std::error_code ignored;
    for (const auto& name : names) {
      fs::remove(dir_ / name, ignored);
    }
  }
}

struct ModeCase {
  const char* name;
  int previousMode;  // -1: no previous file
};

TEST_F(TextFileTest, TheNewFileHasTheOldOnesModeOrTheDefault) {
  const mode_t mask = umask(022);
  const std::array cases{
      ModeCase{"private", 0600},
      ModeCase{"group-readable", 0640},
      ModeCase{"read-only for others", 0604},
      ModeCase{"no previous file", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ioResult = 0;
    std::error_code ignored;
    fs::remove(target(), ignored);
    if (c.previousMode >= 0) {
      writeWhole(target(), "previous");
      chmod(target().c_str(), static_cast<mode_t>(c.previousMode));
    }
    TextFile file;
    assignTextFile(file, "D:\\result.txt");
    rewriteTextFile(file);
    writeText(file, "new");
    closeTextFile(file);
    ASSERT_EQ(ioResult, 0);
    EXPECT_EQ(readWhole(target()), "new");
    struct stat status {};
    ASSERT_EQ(stat(target().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.previousMode >= 0 ? c.previousMode : 0644);
  }
  umask(mask);
}

// A stop before the close (what every stop and ending signal runs).
struct DiscardCase {
  const char* name;
  const char* previous;  // nullptr: no previous file
  bool hardLinked;       // rewritten in place
};

TEST_F(TextFileTest, DiscardLeavesTheDirectoryAsItWas) {
  const std::array cases{
      DiscardCase{"a previous file", "previous", false},
      DiscardCase{"no previous file", nullptr, false},
      DiscardCase{"a hard-linked previous file", "previous", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ioResult = 0;
    if (c.previous != nullptr) {
      writeWhole(target(), c.previous);
    }
    if (c.hardLinked) {
      fs::create_hard_link(target(), dir_ / "other.txt");
    }
    const auto names = entriesOf(dir_);
    TextFile file;
    assignTextFile(file, "D:\\result.txt");
    rewriteTextFile(file);
    ASSERT_EQ(ioResult, 0);
    writeText(file, std::string(256, 'z'));
    discardUnfinishedFiles();
    EXPECT_EQ(entriesOf(dir_), names);
    if (c.previous != nullptr) {
      EXPECT_EQ(readWhole(target()), c.previous);
    }
    ioResult = 162;  // as the stop that discarded it leaves it
    closeTextFile(file);
    EXPECT_EQ(entriesOf(dir_), names);
    std::error_code ignored;
    for (const auto& name : names) {
      fs::remove(dir_ / name, ignored);
    }
  }
}

// ---------------------------------------------------------------------------
// ioResult from real faults, each caused in a child process

struct CreateFault {
  const char* name;
  int (*setUp)(const fs::path& dir);  // returns kSkipped if it cannot be done
  std::uint16_t expected;
};

// Lets another user reach `dir`, then becomes that user if running as root.
int dropPrivileges(const fs::path& dir) {
  chmod(dir.parent_path().c_str(), 0755);
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
    return kSkipped;
  }
  return 0;
}

TEST_F(TextFileTest, CreateFaultsGiveTheirDosNumbers) {
  const std::array faults{
      CreateFault{"missing directory",
                  [](const fs::path& dir) {
                    setenv("PROGONKA_DRIVE_D", (dir / "missing").c_str(), 1);
                    return 0;
                  },
                  3},
      CreateFault{"a file where a directory should be",
                  [](const fs::path& dir) {
                    writeWhole(dir / "plain", "");
                    setenv("PROGONKA_DRIVE_D", (dir / "plain").c_str(), 1);
                    return 0;
                  },
                  3},
      CreateFault{"a link to itself",
                  [](const fs::path& dir) {
                    fs::create_symlink("result.txt", dir / "result.txt");
                    return 0;
                  },
                  3},
      CreateFault{"a pipe in the way",
                  [](const fs::path& dir) { return mkfifo((dir / "result.txt").c_str(), 0666); },
                  5},
      CreateFault{"a directory in the way",
                  [](const fs::path& dir) {
                    fs::create_directory(dir / "result.txt");
                    return 0;
                  },
                  5},
      CreateFault{"no write permission in the directory",
                  [](const fs::path& dir) {
                    fs::create_directory(dir / "locked");
                    chmod(dir.c_str(), 0755);
                    chmod((dir / "locked").c_str(), 0555);
                    setenv("PROGONKA_DRIVE_D", (dir / "locked").c_str(), 1);
                    return dropPrivileges(dir);
                  },
                  5},
      CreateFault{"a read-only target",
                  [](const fs::path& dir) {
                    writeWhole(dir / "result.txt", "previous");
                    chmod(dir.c_str(), 0777);
                    chmod((dir / "result.txt").c_str(), 0444);
                    return dropPrivileges(dir);
                  },
                  5},
      CreateFault{"too many open files",
                  [](const fs::path&) {
                    const rlimit limit{16, 16};
                    setrlimit(RLIMIT_NOFILE, &limit);
                    while (open("/dev/null", O_RDONLY) >= 0) {
                    }
                    return errno == EMFILE ? 0 : kSkipped;
                  },
                  4},
      CreateFault{"a read-only file system",
                  [](const fs::path& dir) {
                    fs::create_directory(dir / "ro");
                    if (unshare(CLONE_NEWNS) != 0 ||
                        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                        mount("none", (dir / "ro").c_str(), "tmpfs", MS_RDONLY, nullptr) != 0) {
                      return kSkipped;
                    }
                    setenv("PROGONKA_DRIVE_D", (dir / "ro").c_str(), 1);
                    return 0;
                  },
                  150},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    const fs::path dir = dir_ / "case";
    fs::create_directory(dir);
    const int status = inChild([&] {
      setenv("PROGONKA_DRIVE_D", dir.c_str(), 1);
      if (fault.setUp(dir) != 0) {
        return kSkipped;
      }
      TextFile file;
      assignTextFile(file, "D:\\result.txt");
      rewriteTextFile(file);
      if (file.mode != FileMode::closed || file.handle != -1) {
        return 1;  // must stay closed
      }
      return static_cast<int>(ioResult);
    });
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kSkipped) {
      std::cout << "[ skipped  ] " << fault.name << ": cannot be set up here\n";
    } else {
      EXPECT_EQ(WEXITSTATUS(status), fault.expected);
      // Nothing was created beside what the case set up.
      for (const auto& name : entriesOf(dir)) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
      }
    }
    std::error_code ignored;
    fs::permissions(dir, fs::perms::owner_all, ignored);
    fs::permissions(dir / "locked", fs::perms::owner_all, ignored);
    fs::remove_all(dir, ignored);
  }
}

struct FullDiskCase {
  const char* name;
  rlim_t fileSizeLimit;  // RLIM_INFINITY: a small tmpfs instead
  std::size_t bytes;     // written before the close
  bool failsBeforeClose;
};

TEST_F(TextFileTest, AFullDiskGives101AndLeavesTheTargetAlone) {
  const std::array cases{
      FullDiskCase{"short write of a block", 200, 256, true},
      FullDiskCase{"no room for a block", 128, 256, true},
      FullDiskCase{"no room for the rest at the close", 128, 200, false},
      FullDiskCase{"a full file system", RLIM_INFINITY, std::size_t{64} * 1024, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = dir_;
    if (c.fileSizeLimit == RLIM_INFINITY) {
      dir = dir_ / "small";
      fs::create_directory(dir);
    }
    writeWhole(dir / "result.txt", "previous");
    const int status = inChild([&] {
      startRuntime();  // a write past the size limit fails instead of killing
      setenv("PROGONKA_DRIVE_D", dir.c_str(), 1);
      if (c.fileSizeLimit == RLIM_INFINITY) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", dir.c_str(), "tmpfs", 0, "size=16k") != 0) {
          return kSkipped;
        }
        writeWhole(dir / "result.txt", "previous");
      } else {
        const rlimit limit{c.fileSizeLimit, c.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      TextFile file;
      assignTextFile(file, "D:\\result.txt");
      rewriteTextFile(file);
      if (ioResult != 0) {
        return 1;
      }
      writeText(file, std::string(c.bytes, 'd'));
      if ((ioResult != 0) != c.failsBeforeClose) {
        return 2;
      }
      const int handle = file.handle;
      closeTextFile(file);
      if (fcntl(handle, F_GETFD) != -1 || file.mode != FileMode::closed) {
        return 3;  // the close must close even after a failed write
      }
      if (c.fileSizeLimit == RLIM_INFINITY) {  // the mount is the child's own
        if (readWhole(dir / "result.txt") != "previous" ||
            entriesOf(dir) != std::set<std::string>{"result.txt"}) {
          return 4;
        }
      }
      return static_cast<int>(ioResult);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    if (WEXITSTATUS(status) == kSkipped) {
      std::cout << "[ skipped  ] " << c.name << ": cannot mount a file system here\n";
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 101);
    EXPECT_EQ(readWhole(dir / "result.txt"), "previous");
    EXPECT_EQ(entriesOf(dir), std::set<std::string>{"result.txt"});
  }
}

// ---------------------------------------------------------------------------
// The error table for the faults that cannot be caused from here

TEST(DosErrorFromErrno, TableOfHostErrors) {
  struct Row {
    int hostErrno;
    std::uint16_t dos;
  };
  const std::array rows{
      Row{ENOENT, 3},      Row{ENOTDIR, 3}, Row{ENAMETOOLONG, 3}, Row{EMFILE, 4},  Row{ENFILE, 4},
      Row{EACCES, 5},      Row{EPERM, 5},   Row{EISDIR, 5},       Row{EEXIST, 5},  Row{ENOSPC, 101},
      Row{EDQUOT, 101},    Row{EFBIG, 101}, Row{EROFS, 150},      Row{ENXIO, 152}, Row{ENODEV, 152},
      Row{ENOMEDIUM, 152}, Row{ELOOP, 3},   Row{EBUSY, 5},        Row{ETXTBSY, 5}, Row{EIO, 162},
      Row{EINVAL, 162},    Row{EBADF, 162}, Row{0, 162},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(dosErrorFromErrno(row.hostErrno), row.dos) << "errno " << row.hostErrno;
  }
}

}  // namespace
}  // namespace progonka
