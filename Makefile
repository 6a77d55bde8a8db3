# Set-up and everyday commands; each one configures and builds as needed.
# Configure, build and test are the steps of a CMake workflow preset
# (CMakePresets.json), which also runs alone: cmake --workflow --preset asan
JOBS ?= $(shell nproc)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)
# The date every tool writes into what it builds (the package's and the zip's
# file dates, any date the compiler is asked for): the last commit's, or in a
# tree without git the date of the newest entry of debian/changelog.
ifndef SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH := $(shell git log -1 --format=%ct 2>/dev/null || \
  date -d "$$(sed -n 's/^ -- .*>  //p' debian/changelog | head -n 1)" +%s)
endif
export SOURCE_DATE_EPOCH
# The project's version, as CMakeLists.txt gives it.
VERSION = $(shell sed -n 's/^project.progonka VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

PHONY_WEB = web serve-web dist-web test-wasm bench-wasm tidy-wasm
.PHONY: $(PHONY_WEB) deps-run deps-test run test test-asan test-clang package package-check check-built-package fuzz tidy format-check bench build clean test-mingw dist dist-check tidy-mingw repro-check

# What the two commands need and the system lacks, installed first (as root,
# or through sudo): the packages of debian/control's Build-Depends
# (tools/install_deps.sh), those for the tests only at the test level.
deps-run:
	@tools/install_deps.sh run
deps-test:
	@tools/install_deps.sh test

build: deps-test
	cmake --workflow --preset build

# The program alone (preset program: no tests, no benchmarks), started in
# build/, so that its result file D:\result.txt is build/result.txt.
run: deps-run
	cmake --workflow --preset program
	cd build && ./program/app/progonka

test: deps-test
	cmake --workflow --preset release

test-asan:
	cmake --workflow --preset asan

# The same suite built with clang.
test-clang:
	cmake --workflow --preset clang

# The program and its tests built for another architecture with Debian's
# cross compilers and run under user-mode QEMU: make test-<arch>, with arch
# one of CROSS_ARCHES. The architectures are the lines of
# cmake/cross/architectures.txt, each read here as arch:Debian
# architecture:GNU triple; the one cross preset takes the architecture from
# PROGONKA_ARCH (its build in build/<arch>, its toolchain file
# cmake/cross/<arch>.cmake).
CROSS := $(shell sed -n 's/^\([a-z0-9_]\{1,\}\) \{1,\}\([a-z0-9]\{1,\}\) \{1,\}\([a-z0-9_-]\{1,\}\) *$$/\1:\2:\3/p' cmake/cross/architectures.txt)
CROSS_ARCHES = $(foreach c,$(CROSS),$(word 1,$(subst :, ,$(c))))
# The emulated iconv takes its converters from Debian's C library package of
# the architecture, unpacked under build/libc6-<Debian architecture> by
# tools/foreign_libc.sh. Debian 12 has no riscv64: its converters come from
# Debian 13, the first release with it.
LIBC6_LATER_riscv64 = trixie
define cross_target
test-$(1): build/libc6-$(2)/.unpacked
	PROGONKA_ARCH=$(1) cmake --workflow --preset cross
build/libc6-$(2)/.unpacked:
	tools/foreign_libc.sh $(2) build/libc6-$(2) $(LIBC6_LATER_$(2))
endef
cross_field = $(word $(2),$(subst :, ,$(1)))
$(foreach c,$(CROSS),$(eval $(call cross_target,$(call cross_field,$(c),1),$(call cross_field,$(c),2))))
.PHONY: $(addprefix test-,$(CROSS_ARCHES)) cross-arches cross-triples
# The architectures' names and their cross compilers' triples, for .ci/run
# (its steps and what it installs).
cross-arches:
	@echo $(CROSS_ARCHES)
cross-triples:
	@echo $(foreach c,$(CROSS),$(call cross_field,$(c),3))

# The program and its tests built for 64-bit Windows and run under wine, in
# the prefix build/wineprefix, whose wineserver runs for the tests' time.
test-mingw:
	tools/wine_prefix.sh start
	cmake --workflow --preset mingw; status=$$?; tools/wine_prefix.sh stop; exit $$status

# The Debian packages, built as Debian builds them (debian/rules, with
# dpkg-buildpackage -us -uc, the tests run by dh_auto_test) in a copy of the
# tree's files in build/package/progonka-<version>/ (each dated
# SOURCE_DATE_EPOCH and writable by its owner only, as the checkout's dates
# and the umask differ), so that what dpkg
# writes beside the tree lands in build/package/: the source package
# (progonka_<version>.dsc and .tar.xz), progonka_<version>_<arch>.deb, its
# progonka-dbgsym_<version>_<arch>.deb, the .buildinfo and the .changes.
# DEB_BUILD_OPTIONS (nocheck ...) is handed on.
PACKAGE_TREE = build/package/progonka-$(VERSION)
package:
	rm -rf build/package && mkdir -p $(PACKAGE_TREE)
	git ls-files -z --cached --others --exclude-standard | \
	  tar --null --files-from=- --ignore-failed-read -cf - | tar -xf - -C $(PACKAGE_TREE)
	chmod -R u+w,go-w,a+rX $(PACKAGE_TREE)
	find $(PACKAGE_TREE) -exec touch -h -d @$(SOURCE_DATE_EPOCH) {} +
	cd $(PACKAGE_TREE) && umask 022 && \
	  DEB_BUILD_OPTIONS="parallel=$(JOBS) $(DEB_BUILD_OPTIONS)" dpkg-buildpackage -us -uc
	rm -rf $(PACKAGE_TREE)

# lintian --pedantic on the source and binary packages (no error and no
# warning; every other tag fixed or explained in debian/*lintian-overrides);
# then, as root, the package's autopkgtest (debian/tests/) against the
# installed package, and the package installed, run, its manual page read
# and removed again (tests/package/check_package.py). check-built-package
# checks so the packages already built in PACKAGE_DIR (as
# tools/fresh_chroot.sh does with those dpkg-buildpackage wrote beside a
# clone).
PACKAGE_DIR = build/package
package-check: package
	$(MAKE) --no-print-directory check-built-package
check-built-package:
	lintian --pedantic --display-info --display-experimental --fail-on error,warning \
	  $(PACKAGE_DIR)/progonka_$(VERSION)_*.changes
	autopkgtest $(PACKAGE_DIR)/progonka_$(VERSION)_*.changes -- null
	python3 tests/package/check_package.py $(PACKAGE_DIR)/progonka_$(VERSION)_*.deb

# The Windows program for its users: build/dist/progonka-<version>-win64.zip,
# whose one folder progonka-<version>/ holds progonka.exe, the README's
# user's manual for Windows as plain text (README.txt), the manual page as
# text for Windows (progonka.txt: its Windows paragraphs, register windows;
# ragged right and not hyphenated, as a text editor shows it best) and the
# licence (LICENSE.txt), each text with CR LF.
DIST = build/dist/progonka-$(VERSION)-win64
DIST_FOLDER = progonka-$(VERSION)
dist:
	cmake --preset mingw
	cmake --build --preset mingw --target progonka
	rm -rf $(DIST) $(DIST).zip && mkdir -p $(DIST)/$(DIST_FOLDER)
	x86_64-w64-mingw32-strip -o $(DIST)/$(DIST_FOLDER)/progonka.exe build/mingw/app/progonka.exe
	python3 tools/user_manual.py windows --version $(VERSION) --text --crlf README.md \
	  $(DIST)/$(DIST_FOLDER)/README.txt
	{ printf '.na\n'; cat man/progonka.1; } | LC_ALL=C.UTF-8 groff -k -man -Tutf8 -rwindows=1 \
	  -rHY=0 -rLL=78n -P-cbou | sed 's/ *$$/\r/' >$(DIST)/$(DIST_FOLDER)/progonka.txt
	sed 's/$$/\r/' LICENSE >$(DIST)/$(DIST_FOLDER)/LICENSE.txt
	tools/reproducible_zip.py $(DIST).zip $(DIST) $(addprefix $(DIST_FOLDER)/,progonka.exe \
	  README.txt progonka.txt LICENSE.txt)
	@echo $(DIST).zip

# The files users get are reproducible: built again from the same commit in
# another directory at another time they are the same bytes
# (tools/repro_check.sh). REPRO_TARGETS build them; REPRO_FILES are their
# paths in the tree. Another such file: add its target and its path here.
REPRO_TARGETS = package dist dist-web
REPRO_FILES = build/package/progonka_$(VERSION)_*.deb build/package/progonka-dbgsym_$(VERSION)_*.deb \
              build/package/progonka_$(VERSION).tar.xz build/dist/progonka-$(VERSION)-win64.zip \
              build/dist/progonka-$(VERSION)-web.zip
repro-check: $(REPRO_TARGETS)
	tools/repro_check.sh "$(REPRO_TARGETS)" $(REPRO_FILES)

# The zip's members and texts as its users get them.
dist-check: dist
	python3 tests/package/check_zip.py $(DIST).zip

# The page: build/web/ holds all that a static host serves (the page, its
# scripts, the program's module and its glue, xterm.js, the style, and the
# font cut to the glyphs of code page 866), with the licences and a
# README.txt on how to serve it (packaging/web-README.txt), and the numbers
# the page shares with the module written from the module's headers; the
# module beside it in build/web-symbols/ keeps its debugging information,
# for llvm-symbolizer and the places of run-time errors. The
# emscripten build's steps need Debian's node modules (acorn) on NODE_PATH.
export NODE_PATH := /usr/share/nodejs
WEB = build/web
WEB_FONT = /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
# Each text file also gets its brotli and gzip copies, which a server sends to
# a browser that takes them (tools/compress_web.py). Only the page's own
# package (xterm.js) is installed for it; the test's are installed by
# test-wasm, in tests/wasm/.
web: web/node_modules/.package-lock.json
	cmake --preset wasm
	cmake --build --preset wasm --target progonka
	rm -rf $(WEB) build/web-symbols && mkdir -p $(WEB) build/web-symbols
	tools/page_font.py $(WEB_FONT) console/cp866_glyphs.h $(WEB)/DejaVuSansMono.woff2
	tools/page_constants.py $(WEB)/host_constants.js
	cp web/index.html web/page.js web/page_host.js web/style.css web/favicon.svg \
	  web/node_modules/@xterm/xterm/lib/xterm.js web/node_modules/@xterm/xterm/css/xterm.css \
	  build/wasm/app/progonka.js $(WEB)/
	cp web/node_modules/@xterm/xterm/LICENSE $(WEB)/xterm-LICENSE.txt
	cp LICENSE $(WEB)/LICENSE.txt
	sed 's/<version>/$(VERSION)/' packaging/web-README.txt >$(WEB)/README.txt
	cp /usr/share/doc/fonts-dejavu-core/copyright $(WEB)/DejaVuSansMono-LICENSE.txt
	cp build/wasm/app/progonka.wasm build/web-symbols/
	llvm-objcopy --strip-debug build/wasm/app/progonka.wasm $(WEB)/progonka.wasm
	tools/compress_web.py $(WEB)
	@echo $(WEB)

web/node_modules/.package-lock.json: web/package-lock.json
	cd web && npm ci --omit=dev --no-audit --no-fund

tests/wasm/node_modules/.package-lock.json: tests/wasm/package-lock.json
	cd tests/wasm && npm ci --no-audit --no-fund

# The page on http://127.0.0.1:8080/ for a try, each file compressed as the
# browser accepts (Ctrl-C ends the server).
WEB_PORT ?= 8080
serve-web: web
	tools/serve_web.py $(WEB) $(WEB_PORT)

# The page as one zip for any static host, the same bytes for the same
# commit (tools/reproducible_zip.py, dated by the last commit); the module
# with its debugging information beside it.
WEB_DIST = build/dist/progonka-$(VERSION)-web
dist-web: web
	rm -rf $(WEB_DIST).zip && mkdir -p build/dist
	cp build/web-symbols/progonka.wasm $(WEB_DIST)-symbols.wasm
	tools/reproducible_zip.py $(WEB_DIST).zip $(WEB)
	@echo $(WEB_DIST).zip

# The unit suites built with emscripten under node; the page's program
# under node against the native one for a table of key scripts; the page
# in headless Chromium (tests/wasm/).
test-wasm: build web tests/wasm/node_modules/.package-lock.json
	cmake --workflow --preset wasm
	node --test --test-concurrency=4 tests/wasm/key_scripts.mjs
	node tests/wasm/page_test.mjs

# The whole computation, and a whole run with the keys typed ahead, in the
# page's module beside the native build, measured in the same run, and
# their ratios.
bench-wasm: build
	cmake --preset wasm
	cmake --build --preset wasm --target computation_timing progonka
	cmake --build --preset release --target computation_timing
	tools/page_constants.py build/wasm/host_constants.js
	node bench/wasm_ratio.mjs build/release/helpers/computation_timing \
	  build/wasm/helpers/computation_timing.js build/release/app/progonka build/wasm/app/progonka.js \
	  build/wasm/host_constants.js

# Every libFuzzer program for FUZZ_SECONDS (they run side by side).
FUZZ_SECONDS ?= 60
fuzz:
	cmake --workflow --preset fuzz
	fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

# clang-tidy with .clang-tidy over every source of the project.
tidy:
	cmake --preset tidy
	cmake --build build/tidy --target plain_given_results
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

# clang-tidy over the page's host parts, with the emscripten build's compile
# commands and emscripten's headers. For the WebAssembly target clang-tidy 14
# takes every variable declared in a header for one that may be initialized
# dynamically (a struct of one integer too): that check is left to the
# native tidy.
EM_SYSROOT = /usr/share/emscripten/cache/sysroot
tidy-wasm:
	cmake --preset wasm
	run-clang-tidy -quiet -j $(JOBS) -p build/wasm -checks=-bugprone-dynamic-static-initializers \
	  -extra-arg=--target=wasm32-unknown-emscripten \
	  -extra-arg=--sysroot=$(EM_SYSROOT) -extra-arg=-D__EMSCRIPTEN__ \
	  -extra-arg=-Xclang -extra-arg=-iwithsysroot/include/compat \
	  '^$(CURDIR)/(console|dos)/wasm/'

# Every source laid out as .clang-format says.
format-check:
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

bench: build
	for b in build/release/bench/*_bench; do $$b; done

# Not into a file system mounted below build/ (a chroot's /dev left mounted by
# a tools/fresh_chroot.sh that was killed).
clean:
	rm -rf --one-file-system build
