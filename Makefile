# Set-up and everyday commands; each one configures and builds as needed.
# Configure, build and test are the steps of a CMake workflow preset
# (CMakePresets.json), which also runs alone: cmake --workflow --preset asan
JOBS ?= $(shell nproc)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)

.PHONY: run test test-asan test-clang test-aarch64 test-s390x package package-check fuzz tidy format-check bench build clean test-mingw dist tidy-mingw

build:
	cmake --workflow --preset build

run: build
	./build/release/app/progonka

test:
	cmake --workflow --preset release

test-asan:
	cmake --workflow --preset asan

# The same suite built with clang.
test-clang:
	cmake --workflow --preset clang

# The program and its tests built for aarch64 and run under qemu-aarch64.
test-aarch64:
	cmake --workflow --preset aarch64

# The same for s390x (big-endian) under qemu-s390x. The emulated iconv takes
# its converters from Debian's libc6:s390x, unpacked under build/ (the
# package cannot be installed beside the host's C library; `apt-get download`
# needs the architecture added: dpkg --add-architecture s390x, apt-get update).
S390X_LIBC = build/s390x-libc6
test-s390x: $(S390X_LIBC)/usr/lib/s390x-linux-gnu/gconv
	cmake --workflow --preset s390x

$(S390X_LIBC)/usr/lib/s390x-linux-gnu/gconv:
	rm -rf $(S390X_LIBC) && mkdir -p $(S390X_LIBC)
	cd $(S390X_LIBC) && apt-get download libc6:s390x
	dpkg-deb -x $(S390X_LIBC)/libc6_*_s390x.deb $(S390X_LIBC)

# The program and its tests built for 64-bit Windows and run under wine, in
# the prefix build/wineprefix, whose wineserver runs for the tests' time.
test-mingw:
	tools/wine_prefix.sh start
	cmake --workflow --preset mingw; status=$$?; tools/wine_prefix.sh stop; exit $$status

# The Debian package build/package/progonka_<version>_<architecture>.deb of
# the release build (CPack's DEB generator).
package:
	rm -rf build/package
	cmake --workflow --preset package

# As root: lintian on the package, then install it, run it, read its manual
# page and remove it again (tests/package/check_package.py).
package-check: package
	lintian --fail-on error,warning --display-info build/package/progonka_*.deb
	python3 tests/package/check_package.py build/package/progonka_*.deb

# The Windows program for its users: build/dist/progonka-<version>-win64.zip
# with progonka.exe, the README's user's manual for Windows (README.txt) and
# the manual page as text (progonka.txt), both with CR LF.
VERSION = $(shell sed -n 's/^project.progonka VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
DIST = build/dist/progonka-$(VERSION)-win64
dist:
	cmake --preset mingw
	cmake --build --preset mingw --target progonka
	rm -rf $(DIST) $(DIST).zip && mkdir -p $(DIST)
	x86_64-w64-mingw32-strip -o $(DIST)/progonka.exe build/mingw/app/progonka.exe
	python3 tools/user_manual.py windows --version $(VERSION) --crlf README.md $(DIST)/README.txt
	MANWIDTH=80 man -l man/progonka.1 | col -bx | sed 's/$$/\r/' >$(DIST)/progonka.txt
	cd $(DIST) && cmake -E tar cf ../progonka-$(VERSION)-win64.zip --format=zip \
	  progonka.exe README.txt progonka.txt
	@echo $(DIST).zip

# Every libFuzzer program for FUZZ_SECONDS (they run side by side).
FUZZ_SECONDS ?= 60
fuzz:
	cmake --workflow --preset fuzz
	fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

# clang-tidy with .clang-tidy over every source of the project.
tidy:
	cmake --preset tidy
	run-clang-tidy -quiet -j $(JOBS) -p build/tidy '^$(CURDIR)/(app|base|extended|console|dos|format|solver|tests|bench|fuzz)/'

# clang-tidy over the Windows host parts and their tests, with the mingw
# build's compile commands and the mingw-w64 headers.
MINGW_CXX_INCLUDE = $(firstword $(wildcard /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++))
tidy-mingw:
	cmake --preset mingw
	run-clang-tidy -quiet -j $(JOBS) -p build/mingw -extra-arg=--target=x86_64-w64-mingw32 \
	  -extra-arg=-isystem$(MINGW_CXX_INCLUDE) \
	  -extra-arg=-isystem$(MINGW_CXX_INCLUDE)/x86_64-w64-mingw32 \
	  -extra-arg=-isystem/usr/x86_64-w64-mingw32/include \
	  '^$(CURDIR)/((base|console|dos)/win32/|tests/win32_)'

# Every source laid out as .clang-format says.
format-check:
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

bench: build
	for b in build/release/bench/*_bench; do $$b; done

clean:
	rm -rf build
