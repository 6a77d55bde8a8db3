# Set-up and everyday commands; each one configures and builds as needed.
JOBS ?= $(shell nproc)

.PHONY: run test test-asan test-clang test-aarch64 test-s390x fuzz tidy format-check bench build clean

build:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

run: build
	./build/release/app/progonka

test:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)

test-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# The same suite built with clang.
test-clang:
	cmake --preset clang
	cmake --build --preset clang -j $(JOBS)
	ctest --preset clang -j $(JOBS)

# The program and its tests built for aarch64 and run under qemu-aarch64.
test-aarch64:
	cmake --preset aarch64
	cmake --build --preset aarch64 -j $(JOBS)
	ctest --preset aarch64 -j $(JOBS)

# The same for s390x (big-endian) under qemu-s390x. The emulated iconv takes
# its converters from Debian's libc6:s390x, unpacked under build/ (the
# package cannot be installed beside the host's C library; `apt-get download`
# needs the architecture added: dpkg --add-architecture s390x, apt-get update).
S390X_LIBC = build/s390x-libc6
test-s390x: $(S390X_LIBC)/usr/lib/s390x-linux-gnu/gconv
	cmake --preset s390x
	cmake --build --preset s390x -j $(JOBS)
	ctest --preset s390x -j $(JOBS)

$(S390X_LIBC)/usr/lib/s390x-linux-gnu/gconv:
	rm -rf $(S390X_LIBC) && mkdir -p $(S390X_LIBC)
	cd $(S390X_LIBC) && apt-get download libc6:s390x
	dpkg-deb -x $(S390X_LIBC)/libc6_*_s390x.deb $(S390X_LIBC)

# Every libFuzzer program for FUZZ_SECONDS (they run side by side).
FUZZ_SECONDS ?= 60
fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

# clang-tidy with .clang-tidy over every source of the project.
tidy:
	cmake --preset tidy
	run-clang-tidy -quiet -j $(JOBS) -p build/tidy '^$(CURDIR)/(app|base|extended|console|dos|format|solver|tests|bench|fuzz)/'

# Every source laid out as .clang-format says.
format-check:
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

bench: build
	for b in build/release/bench/*_bench; do $$b; done

clean:
	rm -rf build
