// The POSIX text-file host: what it makes (and never leaves) on a real file
// system, the ioResult numbers of real faults, and every one of its system
// calls failed, or the process killed there, in turn.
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

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/stop.h"
#include "dos/host.h"
#include "dos/posix/errno_map.h"
#include "dos/posix/system_calls.h"
#include "file_support.h"

namespace progonka {
namespace {

namespace fs = std::filesystem;

// This number travels as a child's exit status, beside the ioResult numbers and the small numbers
// of the child's own checks, so it has to differ from each result a case can expect (3, 4, 5, 101,
// 150).
constexpr int kSkipped = 77;  // a child could not set up its fault

using progonka::testing::entriesOf;
using progonka::testing::readWhole;
using progonka::testing::writeWhole;

// How many descriptors the process has open.
std::size_t openDescriptors() {
  // The iterator holds a descriptor of its own while it reads the directory, and that one is
  // counted too. Each call adds the same one, so two counts can be compared, but a single count is
  // one higher than what the rest of the process holds.
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Runs `body` in a child process and returns its wait status.
template <typename Body>
int inChild(Body body) {
  // The child works on copies of the globals, environment, limits and user, so a body may spoil
  // any of these without touching later cases. What it does to files is shared with the parent.
  const pid_t pid = fork();
  if (pid == 0) {
    // _exit runs no destructors and no exit handlers, so the child never goes through TearDown or
    // the runner's closing report. A failed EXPECT in the child would not reach the parent's
    // results, which is why bodies answer with a number; only its low 8 bits survive (162 still
    // fits).
    _exit(body());
  }
  // This is the raw wait status: callers must ask WIFEXITED or WIFSIGNALED before they take a
  // number out of it.
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// ---------------------------------------------------------------------------
// Writing and replacing

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen letters over the X's in this very string, so the directory's name
    // can be taken from it only after the call. The directory is made with mode 0700.
    std::string pattern = (fs::temp_directory_path() / "textfile-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The tests open "D:\result.txt"; this variable makes that name land in the fresh directory,
    // as target() gives it.
    setenv("PROGONKA_DRIVE_D", dir_.c_str(), 1);
    // ioResult is a global that outlives each test, so a number left by an earlier one would
    // otherwise be read as this test's result.
    ioResult = 0;
  }
  void TearDown() override {
    unsetenv("PROGONKA_DRIVE_D");
    ioResult = 0;
    std::error_code ignored;
    // A test may have taken permissions away from the directory; without them its entries could
    // not be removed. The error_code forms keep a failed clean-up from throwing.
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }
  fs::path target() const { return dir_ / "result.txt"; }
  fs::path dir_;
};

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
  // The names in the directory would be the same had a plain file taken the link's place, so the
  // link itself has to be asked about; is_symlink looks at the name without following it.
  EXPECT_TRUE(fs::is_symlink(target()));
  EXPECT_EQ(readWhole(real), "new");
  EXPECT_EQ(entriesOf(dir_), (std::set<std::string>{"real.txt", "result.txt"}));
}

// The set-ups that a new file renamed over the target would change: the
// text is written in place, the target stays the same file.
struct InPlaceCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table capture nothing and get all they need
  // from the target's path.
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
                  // Four bytes are stored, without a NUL, which is the length the check after the
                  // close expects back. The skip returns from this lambda alone; the test has to
                  // look for it and end itself.
                  if (setxattr(target.c_str(), "user.origin", "kept", 4, 0) != 0) {
                    GTEST_SKIP() << "no user attributes on this file system";
                  }
                },
                nullptr},
};

TEST_F(TextFileTest, AFileWithLinksOrAttributesIsRewrittenInPlaceOnlyByTheClose) {
  for (const auto& c : kInPlaceCases) {
    SCOPED_TRACE(c.name);
    ioResult = 0;
    writeWhole(target(), "previous");
    c.setUp(target());
    // The attribute case is the last of the table, so leaving here loses no case after it.
    if (::testing::Test::IsSkipped()) {
      return;
    }
    // Taken after the set-up, so the second name of the hard-link case belongs to what must stay
    // unchanged.
    const auto names = entriesOf(dir_);
    struct stat before {};
    ASSERT_EQ(stat(target().c_str(), &before), 0);
    TextFile file;
    assignTextFile(file, "D:\\result.txt");
    rewriteTextFile(file);
    ASSERT_EQ(ioResult, 0);
    // 300 bytes are two whole blocks of 128 and 44 over: blocks have been handed to the host by
    // now, and still neither the old text nor the list of names may show it.
    writeText(file, std::string(300, 'n'));
    EXPECT_EQ(readWhole(target()), "previous");
    EXPECT_EQ(entriesOf(dir_), names);

    closeTextFile(file);
    EXPECT_EQ(ioResult, 0);
    EXPECT_EQ(readWhole(target()), std::string(300, 'n'));
    struct stat after {};
    ASSERT_EQ(stat(target().c_str(), &after), 0);
    // An equal inode number shows that the text went into the same file. A new file under the old
    // name would have another inode, and the second name would go on showing the old text.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    if (c.sameFile != nullptr) {
      EXPECT_EQ(readWhole(dir_ / c.sameFile), std::string(300, 'n'));
    } else {
      std::array<char, 8> kept{};
      EXPECT_EQ(getxattr(target().c_str(), "user.origin", kept.data(), kept.size()), 4);
    }
    EXPECT_EQ(entriesOf(dir_), names);
    std::error_code ignored;
    // The next case needs a target of its own: with "other.txt" left behind, the rewritten target
    // would still have two links and the attribute would not be tested by itself.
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
  // The default mode depends on the process's mask, so it is set to a known one: 0666 without 022
  // gives the 0644 expected when there was no file. The mask is process-wide and is put back at
  // the end.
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
    // Each case begins without the file, so the mode found at the end cannot come from the case
    // before.
    fs::remove(target(), ignored);
    if (c.previousMode >= 0) {
      writeWhole(target(), "previous");
      // chmod is not subject to the mask, while the mode of a file being created is; so 0600, 0640
      // and 0604 are set exactly as written.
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
    // st_mode also carries the file's type; 07777 leaves the permission bits and the three special
    // ones for the comparison.
    EXPECT_EQ(status.st_mode & 07777, c.previousMode >= 0 ? c.previousMode : 0644);
  }
  umask(mask);
}

TEST_F(TextFileTest, ANewFileIsUnseenUntilTheCloseAndThenWhole) {
  TextFile file;
  assignTextFile(file, "D:\\result.txt");
  rewriteTextFile(file);
  ASSERT_EQ(ioResult, 0);
  writeText(file, std::string(300, 'n'));
  // Nothing to be seen, nor to be left by a process killed outright.
  EXPECT_TRUE(entriesOf(dir_).empty());
  closeTextFile(file);
  EXPECT_EQ(ioResult, 0);
  EXPECT_EQ(readWhole(target()), std::string(300, 'n'));
  EXPECT_EQ(entriesOf(dir_), std::set<std::string>{"result.txt"});
}

// A stop before the close removes the file that the create made through a
// dangling link, and keeps the link.
TEST_F(TextFileTest, ADiscardThroughADanglingLinkKeepsTheLink) {
  fs::create_directory(dir_ / "real");
  fs::create_symlink("real/named.txt", target());
  TextFile file;
  assignTextFile(file, "D:\\result.txt");
  rewriteTextFile(file);
  ASSERT_EQ(ioResult, 0);
  // Two full blocks of 128, so the host has been given text before the discard comes.
  writeText(file, std::string(256, 'z'));
  discardUnfinishedFiles();
  EXPECT_TRUE(fs::is_symlink(target()));
  EXPECT_TRUE(entriesOf(dir_ / "real").empty());
  // The close after a discard finds an error already set. It must not bring back the file that the
  // discard took away.
  ioResult = 162;  // as the stop that discarded it leaves it
  closeTextFile(file);
  EXPECT_TRUE(entriesOf(dir_ / "real").empty());

  // The same variable is used again without a new assign: after the discard and the close it still
  // knows its name, and a complete run through the link now makes the file.
  ioResult = 0;
  rewriteTextFile(file);
  writeText(file, "whole");
  closeTextFile(file);
  EXPECT_EQ(ioResult, 0);
  EXPECT_TRUE(fs::is_symlink(target()));
  EXPECT_EQ(readWhole(dir_ / "real" / "named.txt"), "whole");
}

// A drive whose directory is reached through a link to it, and one named
// with "." and ".." parts: the file is made or replaced in the directory
// itself, nothing is left beside it, a stop before the close leaves nothing,
// and the link stays a link.
TEST_F(TextFileTest, ADriveReachedThroughALinkOrDotsGetsTheFileInItsDirectory) {
  const fs::path real = dir_ / "real";
  fs::create_directory(real);
  fs::create_symlink("real", dir_ / "linked");
  for (const fs::path& drive : {dir_ / "linked", dir_ / "." / "real" / ".." / "real"}) {
    for (const char* previous : {static_cast<const char*>(nullptr), "old text"}) {
      SCOPED_TRACE(drive.string() + (previous != nullptr ? ", an old file" : ", no file"));
      std::error_code ignored;
      fs::remove(real / "result.txt", ignored);
      if (previous != nullptr) {
        writeWhole(real / "result.txt", previous);
      }
      const std::set<std::string> before = entriesOf(real);
      setenv("PROGONKA_DRIVE_D", drive.c_str(), 1);
      ioResult = 0;
      TextFile file;
      assignTextFile(file, "D:\\result.txt");
      rewriteTextFile(file);
      ASSERT_EQ(ioResult, 0);
      writeText(file, std::string(300, 's'));
      discardUnfinishedFiles();  // a stop before the close
      EXPECT_EQ(entriesOf(real), before);
      ioResult = 162;  // as the stop leaves it
      closeTextFile(file);

      ioResult = 0;
      rewriteTextFile(file);
      writeText(file, std::string(300, 'n'));
      closeTextFile(file);
      EXPECT_EQ(ioResult, 0);
      EXPECT_EQ(readWhole(real / "result.txt"), std::string(300, 'n'));
      EXPECT_EQ(entriesOf(real), std::set<std::string>{"result.txt"});
      EXPECT_TRUE(fs::is_symlink(dir_ / "linked"));
    }
  }
  setenv("PROGONKA_DRIVE_D", dir_.c_str(), 1);
}

// The old file removed, moved away or replaced by another between the open
// and the close, on a drive named directly and on one reached through a
// link: the close writes the whole new text under the name, and a file moved
// away keeps its own text.
struct MovedCase {
  const char* name;
  void (*change)(const fs::path& target);
  const char* kept;  // the file that must keep its own text, or nullptr
  const char* text;  // that text
};

TEST_F(TextFileTest, AnOldFileMovedBeforeTheCloseLeavesTheNameWithTheNewText) {
  const std::array cases{
      MovedCase{"removed", [](const fs::path& target) { fs::remove(target); }, nullptr, nullptr},
      MovedCase{
          "moved away",
          [](const fs::path& target) { fs::rename(target, target.parent_path() / "moved.txt"); },
          "moved.txt", "old text"},
      MovedCase{"replaced by another file",
                [](const fs::path& target) {
                  fs::rename(target, target.parent_path() / "moved.txt");
                  writeWhole(target, "another file's text");
                },
                "moved.txt", "old text"},
  };
  const fs::path real = dir_ / "real";
  fs::create_directory(real);
  fs::create_symlink("real", dir_ / "linked");
  for (const fs::path& drive : {real, dir_ / "linked"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(drive.string() + ", " + c.name);
      std::error_code ignored;
      for (const auto& name : entriesOf(real)) {
        fs::remove(real / name, ignored);
      }
      writeWhole(real / "result.txt", "old text");
      setenv("PROGONKA_DRIVE_D", drive.c_str(), 1);
      ioResult = 0;
      TextFile file;
      assignTextFile(file, "D:\\result.txt");
      rewriteTextFile(file);
      ASSERT_EQ(ioResult, 0);
      writeText(file, std::string(300, 'n'));
      c.change(real / "result.txt");
      closeTextFile(file);
      EXPECT_EQ(ioResult, 0);
      EXPECT_EQ(readWhole(real / "result.txt"), std::string(300, 'n'));
      std::set<std::string> expected{"result.txt"};
      if (c.kept != nullptr) {
        EXPECT_EQ(readWhole(real / c.kept), c.text);
        expected.insert(c.kept);
      }
      EXPECT_EQ(entriesOf(real), expected);
    }
  }
  setenv("PROGONKA_DRIVE_D", dir_.c_str(), 1);
}

// ---------------------------------------------------------------------------
// ioResult from real faults, each caused in a child process

struct CreateFault {
  const char* name;
  // Runs in the child, after the drive has been set to `dir`, so a case may point the drive
  // elsewhere and its setting holds.
  int (*setUp)(const fs::path& dir);  // returns kSkipped if it cannot be done
  // Comes back as the exit status, where 0 would mean that the create succeeded and 1 that the
  // file did not stay closed.
  std::uint16_t expected;
};

// Lets another user reach `dir`, then becomes that user if running as root.
int dropPrivileges(const fs::path& dir) {
  // The parent is the directory mkdtemp made for its owner alone. Without this the other user
  // would be stopped there, and not by the permission the case is about.
  chmod(dir.parent_path().c_str(), 0755);
  // Root is not held back by permission bits, so the permission cases would succeed for it. The
  // group must go first: once the user has changed, the right to change the group is gone.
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
                    // Following the link leads back to itself until the system gives up with
                    // ELOOP, which the error table gives as 3.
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
                    // The other user can enter and list this directory but not add a name to it,
                    // so a create there is refused with nothing else in the way.
                    chmod((dir / "locked").c_str(), 0555);
                    setenv("PROGONKA_DRIVE_D", (dir / "locked").c_str(), 1);
                    return dropPrivileges(dir);
                  },
                  5},
      CreateFault{"a read-only target",
                  [](const fs::path& dir) {
                    writeWhole(dir / "result.txt", "previous");
                    // The directory is open to everyone, so a new file could be made and renamed
                    // over the target. The refusal must therefore come from the target's own mode,
                    // 0444.
                    chmod(dir.c_str(), 0777);
                    chmod((dir / "result.txt").c_str(), 0444);
                    return dropPrivileges(dir);
                  },
                  5},
      CreateFault{"too many open files",
                  [](const fs::path&) {
                    // With a limit of 16 the loop soon uses up every descriptor; they stay open on
                    // purpose until the child ends. EMFILE confirms that the process's own limit
                    // stopped the loop and no other fault.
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
                    // The child gets its own view of the mounts, and marking them private keeps
                    // the new one from spreading to the rest of the machine; it goes when the
                    // child ends. This needs rights that a plain user often lacks, and then the
                    // case is skipped.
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
      // A failed create must leave the variable as if never opened: closed and with no handle.
      // This is asked first, because ioResult alone would not show it.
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
  bool reservesRoom = true;  // false: a file system that cannot reserve room
  bool previous = true;      // false: no file before, the text goes to an unnamed one
};

TEST_F(TextFileTest, AFullDiskGives101AndLeavesTheTargetAlone) {
  const std::array cases{
      FullDiskCase{"short write of a block", 200, 256, true},
      FullDiskCase{"no room for a block", 128, 256, true},
      FullDiskCase{"no room for the rest at the close", 128, 200, false},
      FullDiskCase{"no room for a block, no reservations", 128, 256, true, false},
      FullDiskCase{"no room for the rest, no reservations", 128, 200, false, false},
      FullDiskCase{"a full file system", RLIM_INFINITY, 6000, true},
      FullDiskCase{"no room for the rest on a full file system", RLIM_INFINITY, 4146, false},
      FullDiskCase{"short write of a block, no previous file", 200, 256, true, true, false},
      FullDiskCase{"no room for the rest at the close, no previous file", 128, 200, false, true,
                   false},
      FullDiskCase{"a full file system, no previous file", RLIM_INFINITY, 6000, true, true, false},
      FullDiskCase{"no room for the rest on a full file system, no previous file", RLIM_INFINITY,
                   4146, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A drive of its own: a small tmpfs, or a directory under the size limit.
    const fs::path dir = dir_ / (c.fileSizeLimit == RLIM_INFINITY ? "small" : "limited");
    fs::create_directory(dir);
    std::error_code ignored;
    fs::remove(dir / "result.txt", ignored);
    if (c.previous) {
      writeWhole(dir / "result.txt", "previous");
    }
    // What the drive must hold after the run: the old file, or nothing.
    const std::set<std::string> names =
        c.previous ? std::set<std::string>{"result.txt"} : std::set<std::string>{};
    const int status = inChild([&] {
      startRuntime();  // a write past the size limit fails instead of killing
      setenv("PROGONKA_DRIVE_D", dir.c_str(), 1);
      if (c.fileSizeLimit == RLIM_INFINITY) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", dir.c_str(), "tmpfs", 0, "size=4k") != 0) {
          return kSkipped;
        }
        if (c.previous) {
          writeWhole(dir / "result.txt", "previous");
        }
      } else {
        const rlimit limit{c.fileSizeLimit, c.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (!c.reservesRoom) {
        systemCalls.fallocate = [](int, int, off_t, off_t) {
          errno = EOPNOTSUPP;
          return -1;
        };
      }
      TextFile file;
      assignTextFile(file, "D:\\result.txt");
      const std::size_t descriptors = openDescriptors();
      rewriteTextFile(file);
      if (ioResult != 0) {
        return 1;
      }
      writeText(file, std::string(c.bytes, 'd'));
      if ((ioResult != 0) != c.failsBeforeClose) {
        return 2;
      }
      closeTextFile(file);
      if (openDescriptors() != descriptors || file.mode != FileMode::closed) {
        return 3;  // the close must close even after a failed write
      }
      if (c.fileSizeLimit == RLIM_INFINITY) {  // the mount is the child's own
        if ((c.previous && readWhole(dir / "result.txt") != "previous") ||
            entriesOf(dir) != names) {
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
    if (c.previous) {
      EXPECT_EQ(readWhole(dir / "result.txt"), "previous");
    }
    EXPECT_EQ(entriesOf(dir), names);
  }
}

// ---------------------------------------------------------------------------
// Every system call of the create and of the close failed, or the process
// killed just before it, in turn

// Which call of a phase goes wrong: the `failAt`-th (from 0) of those named
// `only` (every kind when nullptr), or every one of them when `every`.
// How a write that goes wrong fails.
enum class WriteFault : std::uint8_t {
  none,           // as every other call: nothing stored, -1 and the error
  shortWrite,     // half of the bytes stored, and their count returned
  partThenError,  // half of the bytes stored, then -1 and the error
};

struct Injection {
  bool active = false;
  const char* only = nullptr;
  int failAt = -1;
  bool every = false;
  int error = EIO;
  bool kill = false;  // SIGKILL instead of a failure
  WriteFault write = WriteFault::none;
  bool fullDisk = false;  // no write stores a byte beyond the file's length
  int count = 0;          // the calls of the phase so far
};

Injection injection;
bool unnamedFiles = true;  // false: a drive that makes no unnamed files

bool goesWrong(const char* name) {
  if (!injection.active || (injection.only != nullptr && std::strcmp(injection.only, name) != 0)) {
    return false;
  }
  // Counted before the decision, so the failed call has a number too. Calls of another kind than
  // `only` never get here: with "fsync" and failAt 1, the second fsync goes wrong however many
  // other calls lie between.
  const int index = injection.count++;
  if (!injection.every && index != injection.failAt) {
    return false;
  }
  if (injection.kill) {
    // SIGKILL cannot be caught, so the process ends here, before the real call is made and with no
    // clean-up of its own.
    raise(SIGKILL);
  }
  errno = injection.error;
  return true;
}

const SystemCalls kInjectingCalls{
    .open =
        [](const char* path, int flags, mode_t mode) {
          if (!unnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;  // as FUSE drives (FAT, exFAT, NTFS) and network drives
            return -1;
          }
          return goesWrong("open") ? -1 : kSystemCalls.open(path, flags, mode);
        },
    .openDirect =
        [](const char* path, int flags, mode_t mode) {
          if (!unnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
          }
          return goesWrong("open") ? -1 : kSystemCalls.openDirect(path, flags, mode);
        },
    .close =
        [](int fd) {
          // The descriptor is closed even when a failure is reported, as Linux does it. Otherwise
          // each run with a failed close would leave one open in the test process.
          return goesWrong("close") ? (kSystemCalls.close(fd), -1) : kSystemCalls.close(fd);
        },
    .fstat =
        [](int fd, struct stat* status) {
          return goesWrong("fstat") ? -1 : kSystemCalls.fstat(fd, status);
        },
    .stat =
        [](const char* path, struct stat* status) {
          return goesWrong("stat") ? -1 : kSystemCalls.stat(path, status);
        },
    .lstat =
        [](const char* path, struct stat* status) {
          return goesWrong("lstat") ? -1 : kSystemCalls.lstat(path, status);
        },
    .fcntl =
        [](int fd, int command, int argument) {
          return goesWrong("fcntl") ? -1 : kSystemCalls.fcntl(fd, command, argument);
        },
    .lock =
        [](int fd, int command, struct flock* lock) {
          return goesWrong("lock") ? -1 : kSystemCalls.lock(fd, command, lock);
        },
    .readlink = [](const char* path, char* out, std::size_t size) -> ssize_t {
      return goesWrong("readlink") ? -1 : kSystemCalls.readlink(path, out, size);
    },
    .unlink = [](const char* path) { return goesWrong("unlink") ? -1 : kSystemCalls.unlink(path); },
    .linkat =
        [](int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
          return goesWrong("linkat")
                     ? -1
                     : kSystemCalls.linkat(fromDirectory, from, toDirectory, to, flags);
        },
    .read = [](int fd, void* bytes, std::size_t count, off_t offset) -> ssize_t {
      return goesWrong("read") ? -1 : kSystemCalls.read(fd, bytes, count, offset);
    },
    .write = [](int fd, const void* bytes, std::size_t count, off_t offset) -> ssize_t {
      if (injection.active && injection.fullDisk) {
        struct stat status {};
        kSystemCalls.fstat(fd, &status);
        const off_t room = status.st_size > offset ? status.st_size - offset : 0;
        if (room == 0 && count > 0) {
          errno = ENOSPC;
          return -1;
        }
        count = std::min(count, static_cast<std::size_t>(room));
      }
      if (!goesWrong("write")) {
        return kSystemCalls.write(fd, bytes, count, offset);
      }
      const int error = errno;
      if (injection.write == WriteFault::none) {
        return -1;
      }
      const ssize_t stored = kSystemCalls.write(fd, bytes, count / 2, offset);
      if (injection.write == WriteFault::shortWrite) {
        return stored;
      }
      errno = error;
      return -1;
    },
    .fallocate =
        [](int fd, int mode, off_t offset, off_t length) {
          return goesWrong("fallocate") ? -1 : kSystemCalls.fallocate(fd, mode, offset, length);
        },
    .ftruncate =
        [](int fd, off_t length) {
          return goesWrong("ftruncate") ? -1 : kSystemCalls.ftruncate(fd, length);
        },
    .fsync = [](int fd) { return goesWrong("fsync") ? -1 : kSystemCalls.fsync(fd); },
    .fstatvfs =
        [](int fd, struct statvfs* status) {
          return goesWrong("fstatvfs") ? -1 : kSystemCalls.fstatvfs(fd, status);
        },
    .getrlimit =
        [](int resource, struct rlimit* limit) {
          return goesWrong("getrlimit") ? -1 : kSystemCalls.getrlimit(resource, limit);
        },
};

enum class Phase : std::uint8_t { create, close };

// The text each run writes: more than one block, longer than every old
// text below, so that a write over the old text covers it.
const std::string kNewText = std::string(300, 'n') + "\r\n";

struct Target {
  const char* name;
  const char* previous;  // nullptr: no file
  bool hardLinked;
  bool unnamedFiles = true;  // false: the drive makes none, the close makes the file
};

const std::string kLongOldText = std::string(700, 'o') + "\r\n";
// Longer than the copy the close keeps of an old text (kStagingCapacity).
const std::string kVeryLongOldText = std::string(9000, 'v') + "\r\n";

const std::array kTargets{
    Target{"no previous file", nullptr, false},
    Target{"no previous file, no unnamed files", nullptr, false, false},
    Target{"an old file", "old text\r\n", false},
    Target{"a hard-linked old file", "old text\r\n", true},
    Target{"an old file longer than the new text", kLongOldText.c_str(), false},
    Target{"an old file longer than the close's copy", kVeryLongOldText.c_str(), false},
};

class InjectedFaults : public TextFileTest {
 protected:
  void prepare(const Target& t) {
    std::error_code ignored;
    for (const auto& name : entriesOf(dir_)) {
      fs::remove(dir_ / name, ignored);
    }
    if (t.previous != nullptr) {
      writeWhole(target(), t.previous);
    }
    if (t.hardLinked) {
      fs::create_hard_link(target(), dir_ / "other.txt");
    }
    unnamedFiles = t.unnamedFiles;
    before_ = entriesOf(dir_);
    ioResult = 0;
  }
  // A create, the text, and the close, with `injection` active in `phase`;
  // the calls that phase made.
  static int runWith(Phase phase) {
    TextFile file;
    assignTextFile(file, "D:\\result.txt");
    injection.count = 0;
    systemCalls = kInjectingCalls;
    injection.active = phase == Phase::create;
    rewriteTextFile(file);
    injection.active = false;
    writeText(file, kNewText);
    injection.active = phase == Phase::close;
    if (file.mode == FileMode::output) {
      closeTextFile(file);
    }
    injection.active = false;
    systemCalls = kSystemCalls;
    return injection.count;
  }
  // What every run must end in: the old text whole or the complete new one,
  // and nothing in the directory that was not there, but the result.
  void expectSound(const Target& t, bool succeeded, const std::string& what) {
    const bool present = fs::exists(target());
    const std::string text = present ? readWhole(target()) : std::string{};
    if (succeeded) {
      EXPECT_EQ(text, kNewText) << what << ": reported success";
    } else {
      const bool old = t.previous != nullptr ? text == t.previous : !present;
      EXPECT_TRUE(old || text == kNewText) << what << ": neither the old nor the new text";
    }
    if (t.hardLinked && present) {
      EXPECT_EQ(readWhole(dir_ / "other.txt"), text) << what << ": still one file";
    }
    auto expected = before_;
    if (present) {
      expected.insert("result.txt");
    }
    EXPECT_EQ(entriesOf(dir_), expected) << what;
  }
  std::set<std::string> before_;
};

TEST_F(InjectedFaults, EachFailedCallEndsSoundlyWithItsNumber) {
  for (const auto& t : kTargets) {
    for (const Phase phase : {Phase::create, Phase::close}) {
      // A run without faults first: it must succeed, and it gives the number of calls. Were it 0,
      // the loops below would test nothing and still pass.
      prepare(t);
      injection = Injection{};
      const int calls = runWith(phase);
      ASSERT_EQ(ioResult, 0) << t.name;
      ASSERT_GT(calls, 0) << t.name;
      // Three errors with three different numbers in the error table: EIO gives 162, EPERM 5 and
      // ENOSPC 101.
      for (const int error : {EIO, EPERM, ENOSPC}) {
        for (int k = 0; k < calls; ++k) {
          const std::string what = std::string(t.name) +
                                   (phase == Phase::create ? ", create" : ", close") + ", call " +
                                   std::to_string(k) + " fails with errno " + std::to_string(error);
          prepare(t);
          injection = Injection{.failAt = k, .error = error};
          runWith(phase);
          // 0 is allowed too, since the failed call may belong to a step the host can do without.
          // expectSound then demands the complete new text, so a fault cannot be passed over in
          // silence.
          EXPECT_TRUE(ioResult == 0 || ioResult == dosErrorFromErrno(error) || ioResult == 101)
              << what << ": got " << ioResult;
          expectSound(t, ioResult == 0, what);
        }
      }
    }
  }
}

// A write of the close that stores only a part: one that says so is followed
// by a write of the rest; one that fails after it, or a disk with no room
// beyond the old text, leaves the old text, put back, and its number.
TEST_F(InjectedFaults, AWriteOfTheCloseThatStoresAPartLeavesTheOldOrTheWholeNewText) {
  for (const auto& t : kTargets) {
    prepare(t);
    injection = Injection{.only = "write"};
    const int writes = runWith(Phase::close);
    ASSERT_EQ(ioResult, 0) << t.name;
    for (int k = 0; k < writes; ++k) {
      for (const WriteFault fault : {WriteFault::shortWrite, WriteFault::partThenError}) {
        const bool isShort = fault == WriteFault::shortWrite;
        const std::string what = std::string(t.name) + ", write " + std::to_string(k) +
                                 (isShort ? " stores half" : " stores half, then EIO");
        prepare(t);
        injection = Injection{.only = "write", .failAt = k, .write = fault};
        runWith(Phase::close);
        EXPECT_EQ(ioResult, isShort ? 0 : 162) << what;
        expectSound(t, isShort, what);
        if (!isShort && t.previous != nullptr) {
          EXPECT_EQ(readWhole(target()), t.previous) << what << ": the old text put back";
        }
      }
    }
    const std::string what = std::string(t.name) + ", no room beyond the old text";
    prepare(t);
    injection = Injection{.fullDisk = true};
    runWith(Phase::close);
    const bool fits = t.previous != nullptr && std::strlen(t.previous) >= kNewText.size();
    EXPECT_EQ(ioResult, fits ? 0 : 101) << what;
    expectSound(t, fits, what);
    if (!fits && t.previous != nullptr) {
      EXPECT_EQ(readWhole(target()), t.previous) << what << ": the old text put back";
    }
  }
}

TEST_F(InjectedFaults, AKillBeforeEachCallOfTheCloseLeavesTheOldOrTheNewText) {
  for (const auto& t : kTargets) {
    int instantsWithTheOldRest = 0;
    int instantsWithAPart = 0;
    prepare(t);
    injection = Injection{};
    const int calls = runWith(Phase::close);
    ASSERT_EQ(ioResult, 0);
    for (int k = 0; k <= calls; ++k) {
      const std::string what = std::string(t.name) + ", killed before call " + std::to_string(k);
      prepare(t);
      const int status = inChild([&] {
        injection = Injection{.failAt = k, .kill = true};
        runWith(Phase::close);
        return static_cast<int>(ioResult);
      });
      if (k < calls) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << what;
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
      }
      // An instant the README names: a file that the close makes, without
      // unnamed files, holds a part of the new text until it is written.
      if (!t.unnamedFiles && fs::exists(target()) && kNewText.starts_with(readWhole(target())) &&
          readWhole(target()) != kNewText) {
        ++instantsWithAPart;
        continue;
      }
      // The other: between the write over a longer old text and its cut,
      // the new text followed by the old one's rest.
      if (t.previous != nullptr && std::strlen(t.previous) > kNewText.size() &&
          readWhole(target()) == kNewText + std::string(t.previous).substr(kNewText.size())) {
        ++instantsWithTheOldRest;
        continue;
      }
      expectSound(t, k == calls, what);
    }
    // The cut alone; for an old text longer than the close's copy, the sync
    // of the new text before the cut too.
    const std::size_t previous = t.previous != nullptr ? std::strlen(t.previous) : 0;
    const int instants = previous <= kNewText.size() ? 0 : previous <= kStagingCapacity ? 1 : 2;
    EXPECT_EQ(instantsWithTheOldRest, instants) << t.name;
    if (t.unnamedFiles) {
      EXPECT_EQ(instantsWithAPart, 0) << t.name;  // an unnamed file is named whole or not at all
    }
  }
}

struct RefusedStepCase {
  const char* name;
  const char* call;  // every call of this name refused in the phase
  Phase phase;
  int error;
};

// A drive that refuses a step a plain rewrite does not need: the rewrite in
// place all the same, never an error.
TEST_F(InjectedFaults, ARefusedExtraStepFallsBackToTheRewriteInPlace) {
  const std::array cases{
      RefusedStepCase{"no unnamed files", "open", Phase::create, EOPNOTSUPP},
      RefusedStepCase{"no link of an unnamed file", "linkat", Phase::close, EPERM},
      RefusedStepCase{"no name for a descriptor", "readlink", Phase::create, ENOENT},
      RefusedStepCase{"a made file cannot be removed", "unlink", Phase::create, EPERM},
      RefusedStepCase{"no room reserved", "fallocate", Phase::close, EOPNOTSUPP},
      RefusedStepCase{"no directory sync", "fsync", Phase::close, EINVAL},
  };
  for (const auto& t : kTargets) {
    for (const auto& c : cases) {
      const std::string what = std::string(t.name) + ", " + c.name;
      prepare(t);
      injection = Injection{.only = c.call, .every = true, .error = c.error};
      if (std::string_view{c.name} == "no unnamed files") {
        // The open with O_TMPFILE refused, whichever open of the phase it is
        // (where openat2 is missing, as under an emulator, one more comes
        // before it).
        injection = Injection{.only = c.call};
        unnamedFiles = false;
      }
      if (std::string_view{c.name} == "no directory sync") {
        if (t.previous != nullptr) {
          continue;  // written in place: no name given, no directory synced
        }
        injection.every = false;
        injection.failAt = 1;  // the first is the text's own, which must not fail
      }
      runWith(c.phase);
      EXPECT_EQ(ioResult, 0) << what;
      expectSound(t, true, what);
    }
  }
}

// A stop that comes after the commit and before the release (its discard)
// leaves the complete text, also where the run made the file itself and
// kept it as the target (a directory whose made files cannot be removed).
TEST_F(InjectedFaults, AStopAfterTheCommitKeepsTheCompleteText) {
  for (const auto& t : kTargets) {
    for (const bool keepsMadeFiles : {false, true}) {
      const std::string what = std::string(t.name) + (keepsMadeFiles ? ", made files kept" : "");
      prepare(t);
      injection =
          Injection{.active = keepsMadeFiles, .only = "unlink", .every = true, .error = EPERM};
      systemCalls = kInjectingCalls;
      HostPath path{};
      target().string().copy(path.data(), path.size() - 1);
      ASSERT_EQ(hostOpenTarget(0, path.data()), 0) << what;
      injection.active = false;
      const std::span text{reinterpret_cast<const std::uint8_t*>(kNewText.data()), kNewText.size()};
      ASSERT_EQ(hostWriteBlock(0, text.data(), text.size(), 0), 0) << what;
      ASSERT_EQ(hostCommit(0, text.data(), text.size()), 0) << what;
      hostDiscard(0);
      systemCalls = kSystemCalls;
      expectSound(t, true, what);
    }
  }
}

// Two runs at once on one name, the first stopped after the second has
// committed (on a drive with unnamed files and on one without): the stop
// leaves the second run's text, and no file of the first is left.
TEST_F(InjectedFaults, AStopNeverRemovesWhatAnotherRunCommitted) {
  for (const auto& t : kTargets) {
    for (const bool withUnnamedFiles : {true, false}) {
      const std::string what = std::string(t.name) + (withUnnamedFiles ? "" : ", no unnamed files");
      prepare(t);
      unnamedFiles = unnamedFiles && withUnnamedFiles;
      injection = Injection{};
      systemCalls = kInjectingCalls;
      TextFile first;
      assignTextFile(first, "D:\\result.txt");
      rewriteTextFile(first);
      writeText(first, std::string(200, 'f'));
      TextFile second;
      assignTextFile(second, "D:\\result.txt");
      rewriteTextFile(second);
      writeText(second, kNewText);
      closeTextFile(second);
      ASSERT_EQ(ioResult, 0) << what;
      discardUnfinishedFiles();
      systemCalls = kSystemCalls;
      EXPECT_EQ(readWhole(target()), kNewText) << what;
      expectSound(t, true, what);
      ioResult = 162;  // as the stop leaves it
      closeTextFile(first);
    }
  }
}

// A hard-linked file on a drive whose every write at the close fails: the
// old text stays whole, the write's error is reported.
TEST_F(InjectedFaults, EveryWriteRefusedAtTheCloseLeavesTheOldTextWhole) {
  for (const auto& t : kTargets) {
    prepare(t);
    injection = Injection{.only = "write", .every = true, .error = EIO};
    runWith(Phase::close);
    // EIO has the number 162 in the error table.
    EXPECT_EQ(ioResult, 162) << t.name;
    if (t.previous != nullptr) {
      EXPECT_EQ(readWhole(target()), t.previous) << t.name;
    }
    // With no previous file the list was empty, so here it means that no empty or partial target
    // is left behind.
    EXPECT_EQ(entriesOf(dir_), before_) << t.name;
  }
}

// ---------------------------------------------------------------------------
// The error table for the faults that cannot be caused from here

TEST(DosErrorFromErrno, TableOfHostErrors) {
  struct Row {
    int hostErrno;
    std::uint16_t dos;
  };
  // Several errors share a number. ENOSPC, EDQUOT and EFBIG all give 101, so a full file system
  // and a reached size limit look alike to the program, as the full-disk cases expect. The row
  // with 0 checks that even a value that is no error gets a number, 162.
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
