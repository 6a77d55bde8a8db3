# Set-up and everyday commands; each one configures and builds as needed.
JOBS ?= $(shell nproc)

.PHONY: run test test-asan bench build clean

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

bench: build
	for b in build/release/bench/*_bench; do $$b; done

clean:
	rm -rf build
