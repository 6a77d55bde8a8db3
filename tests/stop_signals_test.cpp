// The stop's POSIX host: the cleanups when a signal ends the process, the
// signals it leaves as whoever started the program set them, the standard
// descriptors, and the result file's cleanup when a signal ends the program
// part-way through writing it.
#include "base/stop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "dos/textfile.h"

namespace progonka {
namespace {

namespace fs = std::filesystem;

using progonka::testing::atImageOffset;
using progonka::testing::ChildResult;
using progonka::testing::inChild;

// A cleanup that writes its letter to standard output, which the test reads:
// lower case from the program's stop, upper case from a signal handler.
void cleanupA(StopCause cause) {
  (void)!write(STDOUT_FILENO, cause == StopCause::programStop ? "a" : "A", 1);
}
void cleanupB(StopCause cause) {
  (void)!write(STDOUT_FILENO, cause == StopCause::programStop ? "b" : "B", 1);
}

TEST(SignalStop, RunsTheCleanupsOnceEachInReverseOrder) {
  const ChildResult child = inChild([] {
    if (!registerCleanup(cleanupA) || !registerCleanup(cleanupB) || !registerCleanup(cleanupA)) {
      _exit(112);
    }
    startRuntime();
    kill(getpid(), SIGTERM);
  });
  EXPECT_EQ(child.output, "BA");
}

// Every signal whose default action ends the process, but those that cannot
// be caught (SIGKILL, SIGSTOP), the console's Ctrl-Break (SIGINT), and
// SIGPIPE and the file-size limit's SIGXFSZ, which a write turns into a
// failed write.
std::vector<int> endingSignals() {
  std::vector<int> signals{SIGHUP,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                           SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                           SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  int lastRealTime = SIGRTMAX;
#if defined(PROGONKA_EMULATED)
  lastRealTime -= 2;  // user-mode QEMU keeps the last two for itself
#endif
  for (int realTime = SIGRTMIN; realTime <= lastRealTime; ++realTime) {
    signals.push_back(realTime);
  }
  return signals;
}

std::string signalName(const ::testing::TestParamInfo<int>& info) {
  const char* abbreviation = sigabbrev_np(info.param);
  if (abbreviation != nullptr) {
    return abbreviation;
  }
  return "RTMIN_plus_" + std::to_string(info.param - SIGRTMIN);
}

class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, RunsTheCleanupsAndEndsTheProcessByThatSignal) {
  const int signalNumber = GetParam();
  const ChildResult child = inChild([&] {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (!registerCleanup(cleanupA)) {
      _exit(112);
    }
    startRuntime();
    kill(getpid(), signalNumber);
  });
  EXPECT_EQ(child.output, "A");
  ASSERT_TRUE(WIFSIGNALED(child.status)) << "status " << child.status;
  EXPECT_EQ(WTERMSIG(child.status), signalNumber);
}

INSTANTIATE_TEST_SUITE_P(All, EndingSignal, ::testing::ValuesIn(endingSignals()), signalName);

TEST(StartRuntime, KeepsAHandlerAlreadyInPlace) {
  const ChildResult child = inChild([] {
    signal(SIGPROF, [](int) { (void)!write(STDOUT_FILENO, "profiler", 8); });
    if (!registerCleanup(cleanupA)) {
      _exit(112);
    }
    startRuntime();
    kill(getpid(), SIGPROF);
    haltProgram(3);
  });
  EXPECT_EQ(child.output, "profilera");
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 3)
      << "status " << child.status;
}

// A program started with standard descriptors closed (">&-") gets /dev/null
// in their place, so the next file it opens does not become its standard
// output.
TEST(StartRuntime, FillsClosedStandardDescriptorsWithDevNull) {
  struct Case {
    const char* what;
    std::array<bool, 3> closed;
  };
  const std::array cases{
      Case{"standard output", {false, true, false}},
      Case{"all three", {true, true, true}},
      Case{"standard input and error", {true, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult child = inChild([&] {
      const int report = dup(STDOUT_FILENO);
      for (std::size_t fd = 0; fd < 3; ++fd) {
        if (c.closed[fd]) {
          close(static_cast<int>(fd));
        }
      }
      startRuntime();
      struct stat null {};
      stat("/dev/null", &null);
      for (std::size_t fd = 0; fd < 3; ++fd) {
        struct stat status {};
        const int number = static_cast<int>(fd);
        if (fstat(number, &status) != 0) {
          _exit(20 + number);  // still closed
        }
        const bool isNull = status.st_rdev == null.st_rdev && S_ISCHR(status.st_mode);
        if (c.closed[fd] && (!isNull || (fcntl(number, F_GETFL) & O_ACCMODE) != O_RDWR)) {
          _exit(30 + number);
        }
      }
      const int next = open("/dev/null", O_RDONLY);
      dup2(report, STDOUT_FILENO);
      (void)!write(STDOUT_FILENO, next > 2 ? "ok" : "taken", next > 2 ? 2 : 5);
      _exit(0);
    });
    EXPECT_EQ(child.output, "ok");
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0)
        << "status " << child.status;
  }
}

// ---------------------------------------------------------------------------
// The stop part-way through the result file

class UnfinishedResultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "runtime-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "result.txt", std::ios::binary) << "previous good result\r\n";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Starts the run-time, opens the result and writes two blocks into it.
  void beginResult() const {
    setenv("PROGONKA_DRIVE_D", dir_.c_str(), 1);
    startRuntime();
    static TextFile file;
    assignTextFile(file, "D:\\result.txt");
    rewriteTextFile(file);
    writeText(file, std::string(300, 'p'));
    if (ioResult != 0 || fs::file_size(dir_ / "result.txt") == 300) {
      _exit(112);
    }
  }
  void expectTargetUntouched() const {
    std::ifstream in(dir_ / "result.txt", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, "previous good result\r\n");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::set<std::string>{"result.txt"});
  }
  fs::path dir_;
};

TEST_F(UnfinishedResultTest, RunTimeErrorRemovesTheTemporaryFile) {
  const ChildResult child = inChild([&] {
    beginResult();
    runTimeError(162, atImageOffset(0x100));
  });
  EXPECT_EQ(child.output, "Runtime error 162 at 0000:0100.\r\n");
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 162);
  expectTargetUntouched();
}

TEST_F(UnfinishedResultTest, HaltProgramRemovesTheTemporaryFile) {
  const ChildResult child = inChild([&] {
    beginResult();
    haltProgram(255);
  });
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 255);
  expectTargetUntouched();
}

TEST_F(UnfinishedResultTest, AnEndingSignalRemovesTheTemporaryFileAndStillEnds) {
  for (const int signalNumber : {SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    const ChildResult child = inChild([&] {
      beginResult();
      if (signalNumber == SIGABRT) {
        std::abort();
      }
      kill(getpid(), signalNumber);
    });
    ASSERT_TRUE(WIFSIGNALED(child.status)) << "status " << child.status;
    EXPECT_EQ(WTERMSIG(child.status), signalNumber);
    EXPECT_EQ(child.output, "");
    expectTargetUntouched();
  }
}

// Signals whose default the stop does not take: those ignored by whoever
// started the program (nohup), and SIGPIPE and SIGXFSZ, whose writes fail
// instead. Each is sent with the other signals at their defaults.
TEST(StartRuntime, LeavesSomeSignalsIgnored) {
  struct Case {
    int signalNumber;
    bool ignoredBefore;
  };
  for (const Case c : {Case{SIGHUP, true}, Case{SIGTERM, true}, Case{SIGUSR1, true},
                       Case{SIGPIPE, false}, Case{SIGXFSZ, false}}) {
    SCOPED_TRACE(strsignal(c.signalNumber));
    const ChildResult child = inChild([&] {
      signal(SIGPIPE, SIG_DFL);
      signal(SIGXFSZ, SIG_DFL);
      if (c.ignoredBefore) {
        signal(c.signalNumber, SIG_IGN);
      }
      startRuntime();
      kill(getpid(), c.signalNumber);
      haltProgram(7);
    });
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 7)
        << "status " << child.status;
  }
}

// A pipe whose reader has gone: the report is dropped, the exit code stays.
TEST(StartRuntime, ABrokenPipeLeavesTheExitCode) {
  std::array<int, 2> ends{};
  ASSERT_EQ(pipe(ends.data()), 0);
  close(ends[0]);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(ends[1], STDOUT_FILENO);
    startRuntime();
    runTimeError(3, atImageOffset(0x10));
  }
  close(ends[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "status " << status;
}

}  // namespace
}  // namespace progonka
