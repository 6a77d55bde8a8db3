// The program as its users meet it: whole processes, started and ended, beside
// the leanest plain C program that does the same work
// (bench/reference/plain_progonka.c: the same computation in long double, the
// same screens and result file, no terminal library). The two are run
// alternately, one of each per iteration, and the report ends with, for each
// way of running, the minimum, median and maximum of both, the ratio of the
// medians and the range of the ratios of the pairs:
// - without a terminal (input at end of file, output to /dev/null), the result
//   file on tmpfs and on ext4, and on ext4 with no result file before the
//   run: start to exit;
// - in a pseudo-terminal of 80 x 25 (TERM=xterm), answering Enter and the
//   eight keys as soon as each wait is shown: from the start to the whole
//   first screen (the check, waiting for Enter), and from the last key to the
//   exit, with the result file on tmpfs and on ext4.
// Beside them the cost of the durability of the close on each drive: the sync
// of a close over the old file (what the program may spend at its end beyond
// the reference), and a new name's sync, link and directory sync; and the
// system calls of a whole run without a terminal, counted with ptrace.
//
// Beside them, where it is built, runs the reference given its results
// (plain_given: the same screens and file, no computation, no libm), the
// floor of the work without its computation, printed as a ratio to the
// reference.
//
// Before timing, each way of running checks once that the reference wrote
// the same bytes as the program, on the screen and in the file: otherwise its
// time is not that of the same work, and the benchmark stops with an error.
// (The reference computes in the x87's long double: on another processor the
// check may fail, and the figures mean nothing there.)
//
// The drives: PROGONKA_BENCH_TMPFS (default /dev/shm) must be tmpfs,
// PROGONKA_BENCH_DISK (default: the build tree) ext4; a benchmark whose
// drive is not what it should be is skipped with the reason (an ext4 image
// on a loop device, mounted and named by PROGONKA_BENCH_DISK, serves).
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

// POSIX leaves the declaration to the program; glibc gives one only with _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

double now() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The build tree: <build>/bench/process_bench.
std::string buildDirectory() {
  std::array<char, 4096> self{};
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  std::string path(self.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
  const std::size_t bench = path.rfind("/bench/");
  return bench == std::string::npos ? std::string(".") : path.substr(0, bench);
}

struct Subject {
  const char* name;
  std::string path;
};

const Subject& program() {
  static const Subject subject{"progonka", buildDirectory() + "/app/progonka"};
  return subject;
}

const Subject& reference() {
  static const Subject subject{"reference", buildDirectory() + "/bench/plain_progonka"};
  return subject;
}

// The reference given its results; not built where the reference could not
// run at build time.
const Subject& given() {
  static const Subject subject{"given", buildDirectory() + "/bench/plain_given"};
  return subject;
}

bool givenBuilt() {
  return access(given().path.c_str(), X_OK) == 0;
}

// The subjects of an iteration in turn: 0 the program, 1 the reference,
// 2 the reference given its results.
const Subject& subjectAt(int which) {
  return which == 0 ? program() : which == 1 ? reference() : given();
}

// A directory of its own on a drive of the kind asked for, removed at exit.
class Drive {
 public:
  Drive(const char* variable, const std::string& fallback, long kind, const char* kindName) {
    const char* chosen = std::getenv(variable);
    const std::string parent = chosen != nullptr && chosen[0] != '\0' ? chosen : fallback;
    std::string pattern = parent + "/progonka-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      problem_ = "cannot make a directory in " + parent + " (" + variable + ")";
      return;
    }
    directory_ = pattern;
    struct statfs system {};
    if (statfs(directory_.c_str(), &system) != 0 || system.f_type != kind) {
      problem_ = parent + " is not " + kindName + " (" + variable + ")";
    }
  }
  ~Drive() {
    if (!directory_.empty()) {
      unlink(resultPath().c_str());
      rmdir(directory_.c_str());
    }
  }
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  const std::string& problem() const { return problem_; }
  const std::string& directory() const { return directory_; }
  std::string resultPath() const { return directory_ + "/result.txt"; }

 private:
  std::string directory_;
  std::string problem_;
};

Drive& tmpfsDrive() {
  static Drive drive("PROGONKA_BENCH_TMPFS", "/dev/shm", TMPFS_MAGIC, "tmpfs");
  return drive;
}

Drive& diskDrive() {
  static Drive drive("PROGONKA_BENCH_DISK", buildDirectory(), EXT4_SUPER_MAGIC, "ext4");
  return drive;
}

std::string readWhole(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return text;
  }
  std::array<char, 4096> block{};
  ssize_t got = 0;
  while ((got = read(fd, block.data(), block.size())) > 0) {
    text.append(block.data(), static_cast<std::size_t>(got));
  }
  close(fd);
  return text;
}

// The environment of a run: ours, with the drive, a UTF-8 locale and, in a
// terminal, TERM=xterm.
class Environment {
 public:
  Environment(const Drive& drive, bool terminal) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      const bool replaced = text.starts_with("PROGONKA_DRIVE_D=") || text.starts_with("LANG=") ||
                            text.starts_with("LC_ALL=") || text.starts_with("LC_CTYPE=") ||
                            text.starts_with("TERM=");
      if (!replaced) {
        texts_.emplace_back(text);
      }
    }
    texts_.push_back("PROGONKA_DRIVE_D=" + drive.directory());
    texts_.emplace_back("LANG=C.UTF-8");
    if (terminal) {
      texts_.emplace_back("TERM=xterm");
    }
    for (std::string& text : texts_) {
      pointers_.push_back(text.data());
    }
    pointers_.push_back(nullptr);
  }
  char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

struct Outcome {
  bool ended = false;  // exit code 0
  std::string screen;  // what it wrote, when asked for
};

std::string exitText(int status) {
  if (WIFEXITED(status)) {
    return "exit code " + std::to_string(WEXITSTATUS(status));
  }
  return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "status ?";
}

// A run without a terminal, in a session of its own, input at end of file;
// its output kept when `keep`. Its time from the start to the exit.
double runWithoutTerminal(const Subject& subject, const Environment& environment, bool keep,
                          Outcome& outcome) {
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  const int output = keep ? memfd_create("screen", MFD_CLOEXEC) : null;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, null, 0);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::array<char*, 2> argv{const_cast<char*>(subject.path.c_str()), nullptr};
  pid_t child = -1;
  const double start = now();
  const int spawned = posix_spawn(&child, subject.path.c_str(), &actions, &attributes, argv.data(),
                                  environment.get());
  int status = 0;
  if (spawned == 0) {
    waitpid(child, &status, 0);
  }
  const double end = now();
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  outcome.ended = spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!outcome.ended) {
    outcome.screen = spawned == 0 ? exitText(status) : std::strerror(spawned);
  } else if (keep) {
    outcome.screen = readWhole("/proc/self/fd/" + std::to_string(output));
  }
  if (output != null) {
    close(output);
  }
  close(null);
  return end - start;
}

// A session in a pseudo-terminal; what the terminal was sent is kept.
struct Session {
  double firstScreen = 0;    // start to the whole first screen
  double lastKeyToExit = 0;  // the last key sent to the exit seen
  double peakKb = 0;         // the largest resident size up to the Enter wait
};

// The largest resident size of a process so far (VmHWM), in KB.
double peakResidentKb(pid_t pid) {
  const std::string status = readWhole("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : std::strtod(status.c_str() + at + 6, nullptr);
}

class Terminal {
 public:
  explicit Terminal(int master) : master_(master) {}

  // Reads until `done(seen)`; false after 10 s without it, or at the end.
  template <typename Done>
  bool readUntil(Done done) {
    while (!done(seen_)) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 10'000) <= 0) {
        return false;
      }
      std::array<char, 4096> block{};
      const ssize_t got = read(master_, block.data(), block.size());
      if (got <= 0) {
        return false;
      }
      seen_.append(block.data(), static_cast<std::size_t>(got));
    }
    return true;
  }

  // Whether the listing line of x(index) has been shown whole.
  static bool lineShown(const std::string& seen, int index) {
    // Appended, not "x" + ...: GCC 12 takes the insert at the front of that
    // sum for an overlapping copy (-Wrestrict) at -O3.
    std::string start = "x";
    start.append(std::to_string(index)).append("->");
    const std::size_t at = seen.find(start);
    return at != std::string::npos && seen.size() >= at + start.size() + 25;
  }

  void send(char key) const { (void)!write(master_, &key, 1); }

  // The rest, up to the end of the session.
  void drain() {
    std::array<char, 4096> block{};
    ssize_t got = 0;
    while ((got = read(master_, block.data(), block.size())) > 0) {
      seen_.append(block.data(), static_cast<std::size_t>(got));
    }
  }

  std::string& seen() { return seen_; }

 private:
  int master_;
  std::string seen_;
};

std::size_t countOf(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

Session runInTerminal(const Subject& subject, const Environment& environment, Outcome& outcome) {
  Session session;
  winsize size{25, 80, 0, 0};
  int master = -1;
  const double start = now();
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    std::array<char*, 2> argv{const_cast<char*>(subject.path.c_str()), nullptr};
    execve(subject.path.c_str(), argv.data(), environment.get());
    _exit(127);
  }
  if (child < 0) {
    outcome.screen = "forkpty failed";
    return session;
  }
  Terminal terminal(master);
  bool going =
      terminal.readUntil([](const std::string& seen) { return countOf(seen, "E+0009\r\n") >= 2; });
  session.firstScreen = now() - start;
  session.peakKb = peakResidentKb(child);
  if (going) {
    terminal.send('\r');
  }
  double lastKey = 0;
  for (int index = 23; going && index <= 30; ++index) {
    going = terminal.readUntil(
        [index](const std::string& seen) { return Terminal::lineShown(seen, index); });
    lastKey = now();
    terminal.send('k');
  }
  if (!going) {
    kill(child, SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  session.lastKeyToExit = now() - lastKey;
  terminal.drain();
  close(master);
  outcome.ended = going && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  outcome.screen = outcome.ended ? terminal.seen() : "stopped: " + exitText(status);
  return session;
}

// The times of the figures, per subject, over all the iterations.
struct Figure {
  std::vector<double> program;
  std::vector<double> reference;
  std::vector<double> given;       // the reference given its results, where built
  const char* allowanceName = "";  // the drive whose durable close the program may add
  bool newName = false;            // the allowance is a new name's syncs, not one close's
  const char* target = "";         // the ratio aimed at, if there is one
  std::vector<double> programKb;   // peak resident sizes, where measured
  std::vector<double> referenceKb;
};

std::map<std::string, Figure>& figures() {
  static std::map<std::string, Figure> all;
  return all;
}

// The durable close's extra cost on a drive, as measured in this run.
struct Durability {
  double extra = 0;          // the sync of a close over an existing file
  double syncNew = 0;        // an unnamed file's fsync before its link
  double syncDirectory = 0;  // a directory's fsync after a new name
};

std::map<std::string, Durability>& durability() {
  static std::map<std::string, Durability> costs;
  return costs;
}

// The system calls of a whole run without a terminal: progonka's, the reference's.
std::pair<long, long>& systemCalls() {
  static std::pair<long, long> counts{-1, -1};
  return counts;
}

// Checks once that the two subjects do the same work; the reason if not.
std::string sameWork(const Outcome& ours, const Outcome& theirs, const std::string& ourFile,
                     const std::string& theirFile) {
  if (!ours.ended) {
    return "progonka did not end well: " + ours.screen;
  }
  if (!theirs.ended) {
    return "the reference did not end well: " + theirs.screen;
  }
  if (ours.screen != theirs.screen) {
    return "the reference's screen differs from the program's";
  }
  if (ourFile.size() != 750 || ourFile != theirFile) {
    return "the reference's result file differs from the program's";
  }
  return {};
}

// With `fresh`, the result file is removed before each run (not timed), so
// that each run makes a new one.
void BM_WithoutTerminal(benchmark::State& state, Drive& (*driveOf)(), const char* label,
                        const char* target, bool fresh) {
  Drive& drive = driveOf();
  if (!drive.problem().empty()) {
    state.SkipWithError(drive.problem().c_str());
    return;
  }
  const Environment environment(drive, false);
  Outcome ours;
  Outcome theirs;
  runWithoutTerminal(program(), environment, true, ours);
  const std::string ourFile = readWhole(drive.resultPath());
  runWithoutTerminal(reference(), environment, true, theirs);
  std::string problem = sameWork(ours, theirs, ourFile, readWhole(drive.resultPath()));
  const int subjects = givenBuilt() ? 3 : 2;
  if (problem.empty() && subjects == 3) {
    Outcome floor;
    runWithoutTerminal(given(), environment, true, floor);
    problem = sameWork(ours, floor, ourFile, readWhole(drive.resultPath()));
  }
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  Figure& figure = figures()[label];
  figure.target = target;
  if (fresh) {
    figure.allowanceName = "ext4";
    figure.newName = true;
  }
  int iteration = 0;
  for (auto _ : state) {
    std::array<double, 3> times{};
    for (int turn = 0; turn < subjects; ++turn) {
      const int which = (turn + iteration) % subjects;
      Outcome outcome;
      if (fresh) {
        unlink(drive.resultPath().c_str());
      }
      times.at(static_cast<std::size_t>(which)) =
          runWithoutTerminal(subjectAt(which), environment, false, outcome);
      if (!outcome.ended) {
        state.SkipWithError("a run did not end with exit code 0");
        return;
      }
    }
    ++iteration;
    figure.program.push_back(times[0]);
    figure.reference.push_back(times[1]);
    if (subjects == 3) {
      figure.given.push_back(times[2]);
    }
    state.SetIterationTime(times[0]);
  }
}

// The system calls of a run without a terminal, counted by stopping the
// child at each entry (ptrace); -1 if it could not be traced.
long countSystemCalls(const Subject& subject, const Environment& environment) {
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    setsid();
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    std::array<char*, 2> argv{const_cast<char*>(subject.path.c_str()), nullptr};
    execve(subject.path.c_str(), argv.data(), environment.get());
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
    return -1;
  }
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  long stops = 0;
  bool execSeen = false;
  while (ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) == 0 &&
         waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      stops += execSeen ? 1 : 0;
    } else if (WSTOPSIG(status) == SIGTRAP) {
      execSeen = true;  // the exec's own stop: the program's calls begin
      stops = 1;        // the exec returning
    }
  }
  while (!WIFEXITED(status) && !WIFSIGNALED(status) && waitpid(child, &status, 0) == child) {
  }
  // The calls after the exec, exit_group included: each stops at its entry
  // and its exit, exit_group only at its entry.
  return execSeen ? (stops + 1) / 2 : -1;
}

void BM_SystemCalls(benchmark::State& state) {
  Drive& drive = tmpfsDrive();
  if (!drive.problem().empty()) {
    state.SkipWithError(drive.problem().c_str());
    return;
  }
  const Environment environment(drive, false);
  long ours = -1;
  long theirs = -1;
  for (auto _ : state) {
    ours = countSystemCalls(program(), environment);
    theirs = countSystemCalls(reference(), environment);
  }
  if (ours < 0 || theirs < 0) {
    state.SkipWithError("the runs could not be traced");
    return;
  }
  state.counters["progonka"] = benchmark::Counter(static_cast<double>(ours));
  state.counters["reference"] = benchmark::Counter(static_cast<double>(theirs));
  systemCalls() = {ours, theirs};
}

void BM_InTerminal(benchmark::State& state, Drive& (*driveOf)(), const char* driveName) {
  Drive& drive = driveOf();
  if (!drive.problem().empty()) {
    state.SkipWithError(drive.problem().c_str());
    return;
  }
  const Environment environment(drive, true);
  Outcome ours;
  Outcome theirs;
  runInTerminal(program(), environment, ours);
  const std::string ourFile = readWhole(drive.resultPath());
  runInTerminal(reference(), environment, theirs);
  std::string problem = sameWork(ours, theirs, ourFile, readWhole(drive.resultPath()));
  const int subjects = givenBuilt() ? 3 : 2;
  if (problem.empty() && subjects == 3) {
    Outcome floor;
    runInTerminal(given(), environment, floor);
    problem = sameWork(ours, floor, ourFile, readWhole(drive.resultPath()));
  }
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  Figure& first =
      figures()[std::string("in a terminal, start to the first screen, file on ") + driveName];
  Figure& last = figures()[std::string("in a terminal, last key to exit, file on ") + driveName];
  first.target = "at most 0.85";
  last.allowanceName = driveName;
  last.target = std::string_view(driveName) == "tmpfs"
                    ? "at most 0.85"
                    : "at most 1.00 against the reference + one fsync";
  int iteration = 0;
  for (auto _ : state) {
    std::array<Session, 3> sessions{};
    for (int turn = 0; turn < subjects; ++turn) {
      const int which = (turn + iteration) % subjects;
      Outcome outcome;
      sessions.at(static_cast<std::size_t>(which)) =
          runInTerminal(subjectAt(which), environment, outcome);
      if (!outcome.ended) {
        state.SkipWithError(("a session did not end well: " + outcome.screen).c_str());
        return;
      }
    }
    ++iteration;
    if (subjects == 3) {
      first.given.push_back(sessions[2].firstScreen);
      last.given.push_back(sessions[2].lastKeyToExit);
    }
    first.program.push_back(sessions[0].firstScreen);
    first.reference.push_back(sessions[1].firstScreen);
    first.programKb.push_back(sessions[0].peakKb);
    first.referenceKb.push_back(sessions[1].peakKb);
    last.program.push_back(sessions[0].lastKeyToExit);
    last.reference.push_back(sessions[1].lastKeyToExit);
    state.SetIterationTime(sessions[0].firstScreen + sessions[0].lastKeyToExit);
  }
}

// The cost of the durability of a close, on a 750-byte text:
// - over an existing file, as the program's close of one: written over the
//   old text and cut to its length, then synced or not, closed; each time
//   the file was last written the plain way (opened with O_TRUNC, written,
//   closed) 5 ms before, as the reference leaves it for the next run. The
//   difference of the two medians is the cost of the sync.
// - under a new name, as the program's close where there was no file: an
//   unnamed file written, synced, linked in, its directory synced.
void pause(long milliseconds) {
  const timespec time{0, milliseconds * 1'000'000};
  nanosleep(&time, nullptr);
}

void BM_CloseDurability(benchmark::State& state, Drive& (*driveOf)(), const char* driveName) {
  Drive& drive = driveOf();
  if (!drive.problem().empty()) {
    state.SkipWithError(drive.problem().c_str());
    return;
  }
  const int directory = open(drive.directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string text(750, '1');
  const auto size = static_cast<ssize_t>(text.size());
  const std::string target = drive.resultPath();
  std::array<std::vector<double>, 2> overOld;  // without, with the sync
  std::vector<double> syncNew;
  std::vector<double> link;
  std::vector<double> syncDirectory;
  bool failed = false;
  bool synced = false;
  for (auto _ : state) {
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    failed |= fd < 0 || write(fd, text.data(), text.size()) != size;
    close(fd);
    pause(5);
    synced = !synced;
    double start = now();
    fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    failed |= fd < 0 || pwrite(fd, text.data(), text.size(), 0) != size ||
              ftruncate(fd, size) != 0 || (synced && fsync(fd) != 0);
    close(fd);
    const double took = now() - start;
    overOld[synced ? 1 : 0].push_back(took);
    state.SetIterationTime(took);

    pause(2);
    fd = openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    failed |= fd < 0 || write(fd, text.data(), text.size()) != size;
    start = now();
    failed |= fsync(fd) != 0;
    syncNew.push_back(now() - start);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    start = now();
    failed |= linkat(AT_FDCWD, self.c_str(), directory, "new.txt", AT_SYMLINK_FOLLOW) != 0;
    link.push_back(now() - start);
    start = now();
    failed |= fsync(directory) != 0;
    syncDirectory.push_back(now() - start);
    close(fd);
    unlinkat(directory, "new.txt", 0);
    if (failed) {
      state.SkipWithError("a write, sync or link failed on this drive");
      break;
    }
  }
  close(directory);
  const double extra = median(overOld[1]) - median(overOld[0]);
  state.counters["over old"] = benchmark::Counter(median(overOld[0]) * 1e6);
  state.counters["its fsync"] = benchmark::Counter(extra * 1e6);
  state.counters["new: fsync"] = benchmark::Counter(median(syncNew) * 1e6);
  state.counters["link"] = benchmark::Counter(median(link) * 1e6);
  state.counters["fsync(dir)"] = benchmark::Counter(median(syncDirectory) * 1e6);
  durability()[driveName] = {extra, median(syncNew), median(syncDirectory)};
}

// The smallest, the middle and the largest of a figure's values.
struct Spread {
  double min = 0;
  double median = 0;
  double max = 0;
};

Spread spreadOf(const std::vector<double>& values) {
  if (values.empty()) {
    return {};
  }
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return {*low, median(values), *high};
}

class ProcessReporter : public benchmark::ConsoleReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    out << "\nWhole processes, progonka vs the plain C reference, run alternately; "
           "ms as min / median / max:\n";
    for (const auto& [label, figure] : figures()) {
      if (figure.program.empty()) {
        continue;
      }
      const Spread ours = spreadOf(figure.program);
      const Spread theirs = spreadOf(figure.reference);
      std::vector<double> pairs;
      for (std::size_t i = 0; i < figure.program.size() && i < figure.reference.size(); ++i) {
        pairs.push_back(figure.program[i] / figure.reference[i]);
      }
      const Spread pair = spreadOf(pairs);
      std::array<char, 512> line{};
      std::snprintf(line.data(), line.size(),
                    "%s:\n  progonka %.3f / %.3f / %.3f, reference %.3f / %.3f / %.3f; "
                    "ratio of the medians %.2f (of the pairs %.2f / %.2f / %.2f)",
                    label.c_str(), ours.min * 1e3, ours.median * 1e3, ours.max * 1e3,
                    theirs.min * 1e3, theirs.median * 1e3, theirs.max * 1e3,
                    ours.median / theirs.median, pair.min, pair.median, pair.max);
      out << line.data();
      if (figure.target[0] != '\0' && figure.allowanceName[0] == '\0') {
        out << " (target: " << figure.target << ')';
      }
      if (!figure.given.empty()) {
        const Spread floor = spreadOf(figure.given);
        std::snprintf(line.data(), line.size(),
                      "\n  the reference given its results (no computation) %.3f / %.3f / %.3f, "
                      "%.2f of the reference",
                      floor.min * 1e3, floor.median * 1e3, floor.max * 1e3,
                      floor.median / theirs.median);
        out << line.data();
      }
      if (!figure.programKb.empty()) {
        std::snprintf(line.data(), line.size(), "\n  peak resident size then %.0f KB vs %.0f KB",
                      median(figure.programKb), median(figure.referenceKb));
        out << line.data();
      }
      const auto allowance = durability().find(figure.allowanceName);
      if (figure.allowanceName[0] != '\0' && allowance != durability().end()) {
        const Durability& cost = allowance->second;
        const double syncs = figure.newName ? cost.syncNew + cost.syncDirectory : cost.extra;
        std::snprintf(line.data(), line.size(),
                      "\n  beyond the reference %.3f ms; %s %.3f ms there; "
                      "ratio to the reference + %s %.2f",
                      (ours.median - theirs.median) * 1e3,
                      figure.newName ? "a new name's two fsyncs (file, directory) cost"
                                     : "the fsync of a close over the old file costs",
                      syncs * 1e3, figure.newName ? "those fsyncs" : "that fsync",
                      ours.median / (theirs.median + syncs));
        out << line.data();
        if (figure.target[0] != '\0') {
          out << " (target: " << figure.target << ')';
        }
      }
      out << '\n';
    }
    if (systemCalls().first >= 0) {
      out << "system calls of a whole run without a terminal: " << systemCalls().first << " vs "
          << systemCalls().second << '\n';
    }
    out.flush();
  }
};

constexpr int kRuns = 200;
constexpr int kSessions = 60;

}  // namespace

BENCHMARK_CAPTURE(BM_WithoutTerminal, tmpfs, tmpfsDrive,
                  "without a terminal, start to exit, file on tmpfs", "at most 0.85", false)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WithoutTerminal, disk, diskDrive,
                  "without a terminal, start to exit, file on ext4", "", false)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WithoutTerminal, new_file, diskDrive,
                  "without a terminal, start to exit, no file before the run, on ext4",
                  "at most 1.00 against the reference + those fsyncs", true)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CloseDurability, tmpfs, tmpfsDrive, "tmpfs")
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CloseDurability, disk, diskDrive, "ext4")
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_InTerminal, tmpfs, tmpfsDrive, "tmpfs")
    ->Iterations(kSessions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InTerminal, disk, diskDrive, "ext4")
    ->Iterations(kSessions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SystemCalls)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  ProcessReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
