// The program, with the C allocator replaced by one that reports every
// allocation of the whole process, from the loading of its libraries on: the
// C library's and any other loaded library's set-up before the program's own
// start included.
//
// Each allocation is reported as one line
//   "heap: <function> <bytes> bytes, called from 0x<offset> 0x<offset> ..."
// to the file named by PROGONKA_HEAP_REPORT (standard error when unset),
// where the offsets are the return addresses on the stack that lie in the
// program itself, innermost first, as offsets from the start of its image:
// addr2line resolves them like a run-time error place. An allocation made
// before the helper's own start (by a library's constructor) is reported
// without them, as "..., before the program's start", once the report's file
// is open.
// With PROGONKA_HEAP_PROBE set in its environment the helper makes two
// allocations of its own, 16 bytes before its start (as a library's
// constructor would) and 24 bytes at the start of main, which show that the
// counting works.
//
// In a sanitizer build the sanitizer owns the allocator; the helper then
// only says so and ends with exit code 77.
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/host.h"
#include "base/stop.h"
#include "solver/program.h"

#if defined(__SANITIZE_ADDRESS__)
#define PROGONKA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PROGONKA_SANITIZED 1
#endif
#endif

#if defined(PROGONKA_SANITIZED)

int main() {
  static constexpr char kMessage[] = "heap counting is not available in a sanitizer build\n";
  (void)!write(2, kMessage, sizeof kMessage - 1);
  return 77;
}

#else

namespace {

constexpr std::size_t kArenaSize = std::size_t{8} << 20;
constexpr std::size_t kAlignment = 16;
// Each block is preceded by one header slot holding its size.
constexpr std::size_t kHeader = kAlignment;

alignas(64) std::array<unsigned char, kArenaSize> arena;
std::size_t arenaUsed = 0;
bool started = false;  // the helper's own start has run: the report's file is open
int reportFd = 2;

// The reports of the allocations before the start, until the file is open.
std::array<char, 4096> earlyReports{};
std::size_t earlyLength = 0;

void appendText(char*& out, const char* text) {
  while (*text != '\0') {
    *out++ = *text++;
  }
}

void appendNumber(char*& out, std::uintptr_t value, unsigned base) {
  std::array<char, 24> digits{};
  std::size_t n = 0;
  do {
    digits[n++] = "0123456789ABCDEF"[value % base];
    value /= base;
  } while (value != 0);
  while (n > 0) {
    *out++ = digits[--n];
  }
}

extern "C" const char __executable_start;
extern "C" const char etext;

constexpr int kFrames = 24;
bool reporting = false;

// Not inlined: the first two frames are this and the allocation function.
[[gnu::noinline]] void report(const char* function, std::size_t bytes) {
  if (reporting) {
    return;  // the allocations of the report itself are not the run's
  }
  reporting = true;
  std::array<char, 64 + 20 * kFrames> line{};
  char* out = line.data();
  appendText(out, "heap: ");
  appendText(out, function);
  appendText(out, " ");
  appendNumber(out, bytes, 10);
  if (!started) {
    // No stack walk while the libraries are still being set up.
    appendText(out, " bytes, before the program's start\n");
    const auto length = static_cast<std::size_t>(out - line.data());
    if (earlyLength + length <= earlyReports.size()) {
      std::memcpy(&earlyReports[earlyLength], line.data(), length);
      earlyLength += length;
    }
    reporting = false;
    return;
  }
  std::array<void*, kFrames> frames{};
  const int depth = backtrace(frames.data(), kFrames);
  appendText(out, " bytes, called from");
  for (int i = 2; i < depth; ++i) {
    const auto* frame = static_cast<const char*>(frames[static_cast<std::size_t>(i)]);
    if (frame > &__executable_start && frame <= &etext) {
      appendText(out, " 0x");
      appendNumber(out, progonka::hostImageOffset(frame), 16);
    }
  }
  appendText(out, "\n");
  (void)!write(reportFd, line.data(), static_cast<std::size_t>(out - line.data()));
  reporting = false;
}

void* take(std::size_t bytes, std::size_t alignment) {
  if (alignment < kAlignment) {
    alignment = kAlignment;
  }
  // Room for the header, then round the block's start up to the alignment.
  std::size_t start = arenaUsed + kHeader;
  start = (start + alignment - 1) / alignment * alignment;
  if (bytes > kArenaSize || start > kArenaSize - bytes) {
    errno = ENOMEM;
    return nullptr;
  }
  std::memcpy(&arena[start - sizeof(std::size_t)], &bytes, sizeof bytes);
  arenaUsed = start + bytes;
  return &arena[start];
}

std::size_t blockSize(const void* block) {
  std::size_t bytes = 0;
  std::memcpy(&bytes, static_cast<const unsigned char*>(block) - sizeof(std::size_t), sizeof bytes);
  return bytes;
}

// Through a volatile pointer, so that the pair cannot be left out.
void probeAllocation(std::size_t bytes) {
  void* (*volatile allocate)(std::size_t) = std::malloc;
  std::free(allocate(bytes));
}

// The probe's allocation before the start, made where a library's would be.
__attribute__((constructor(101))) void probeBeforeStart() {
  if (std::getenv("PROGONKA_HEAP_PROBE") != nullptr) {
    probeAllocation(16);
  }
}

// Runs after the loaded libraries have set themselves up and before any
// static initialisation of the program's own code.
__attribute__((constructor(102))) void beginRun() {
  const char* path = std::getenv("PROGONKA_HEAP_REPORT");
  if (path != nullptr) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      reportFd = fd;
    }
  }
  (void)!write(reportFd, earlyReports.data(), earlyLength);
  started = true;
}

}  // namespace

extern "C" {

void* malloc(std::size_t bytes) noexcept {
  report("malloc", bytes);
  return take(bytes, kAlignment);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
  report("calloc", count * size);
  if (size != 0 && count > kArenaSize / size) {
    errno = ENOMEM;
    return nullptr;
  }
  // The arena is never reused, so a new block is still all zeros.
  return take(count * size, kAlignment);
}

void* realloc(void* block, std::size_t bytes) noexcept {
  report("realloc", bytes);
  void* moved = take(bytes, kAlignment);
  if (moved != nullptr && block != nullptr) {
    const std::size_t old = blockSize(block);
    std::memcpy(moved, block, old < bytes ? old : bytes);
  }
  return moved;
}

// The arena is never reused. The body must not be empty: clang treats a call
// of an empty free as the end of the path and drops the code after it.
void free(void* block) noexcept {
  asm volatile("" : : "r"(block) : "memory");
}

void* aligned_alloc(std::size_t alignment, std::size_t bytes) noexcept {
  report("aligned_alloc", bytes);
  return take(bytes, alignment);
}

void* memalign(std::size_t alignment, std::size_t bytes) noexcept {
  report("memalign", bytes);
  return take(bytes, alignment);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t bytes) noexcept {
  report("posix_memalign", bytes);
  void* block = take(bytes, alignment);
  if (block == nullptr) {
    return ENOMEM;
  }
  *result = block;
  return 0;
}

void* valloc(std::size_t bytes) noexcept {
  report("valloc", bytes);
  return take(bytes, 4096);
}

void* pvalloc(std::size_t bytes) noexcept {
  report("pvalloc", bytes);
  return take((bytes + 4095) / 4096 * 4096, 4096);
}

std::size_t malloc_usable_size(void* block) noexcept {
  return block == nullptr ? 0 : blockSize(block);
}

}  // extern "C"

int main() {
  if (std::getenv("PROGONKA_HEAP_PROBE") != nullptr) {
    probeAllocation(24);
  }
  progonka::runProgram();
}

#endif
