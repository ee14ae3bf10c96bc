# Quenmar: `make run` and `make test` do all set-up on a fresh Debian 12 machine.
SHELL := /bin/sh
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja

.PHONY: all deps build run test test-asan test-tsan test-whole bench static clean

all: build

deps:
	@./scripts/install-deps.sh

# Release build of both deliverables.
build: deps
	@cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/release -j $(JOBS)

static: build

run: build
	./build/release/bin/QuenmarLinux $(ARGS)

# Every test: the whole suite under AddressSanitizer + UBSan, then the tests
# of threaded components under ThreadSanitizer.
test: test-asan test-tsan

test-asan: deps
	@cmake -S . -B build/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DQUENMAR_SANITIZE=address -DQUENMAR_TESTS=ON >/dev/null
	@cmake --build build/test -j $(JOBS)
	@cd build/test && ctest --output-on-failure -j $(JOBS) --timeout 600

test-tsan: deps
	@cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DQUENMAR_SANITIZE=thread -DQUENMAR_TESTS=ON >/dev/null
	@cmake --build build/tsan -j $(JOBS) --target quenmar_thread_tests
	@cd build/tsan && ctest --output-on-failure -j $(JOBS) -L threads --no-tests=ignore --timeout 600

# Every GoogleTest binary of the sanitizer build run whole: all its cases in
# one process and one sandbox (ctest runs them one case at a time).
test-whole: deps
	@cmake -S . -B build/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DQUENMAR_SANITIZE=address -DQUENMAR_TESTS=ON >/dev/null
	@cmake --build build/test -j $(JOBS)
	@./scripts/run-whole.sh -j $(JOBS) build/test

bench: deps
	@cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQUENMAR_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@./scripts/run-benchmarks.sh build/bench/bin

clean:
	rm -rf build
