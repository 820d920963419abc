# The one entry point: every command of the README goes through here.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
ARGS ?=
# CI builds treat warnings in our own code as errors.
WERROR := $(if $(CI),ON,OFF)
CMAKE_COMMON := -G Ninja -DORVEX_WERROR=$(WERROR)
# Debug information: line tables only. Backtraces, sanitizer reports and
# breakpoints by line keep their files and lines, and a unit compiles in
# about half the time that full information (-g) takes; `make build DEBUG_INFO=-g`
# gives a debugger the variables and types too.
# CI's plain build carries none: its failures are read from the tests' own
# messages, and the sanitized build, whose reports need lines, keeps line
# tables. A DEBUG_INFO given on the command line holds for both.
ifeq ($(origin DEBUG_INFO),undefined)
DEBUG_INFO := -g1
BUILD_DEBUG_INFO := $(if $(CI),-g0,-g1)
else
BUILD_DEBUG_INFO := $(DEBUG_INFO)
endif

.PHONY: deps configure build run test sanitize tsan format-check format-fix bench fuzz tidy bless realworld clean

deps:
	@bash scripts/deps.sh

configure: deps
	@cmake -S . -B build $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $(BUILD_DEBUG_INFO)" > build.configure.log 2>&1 \
	  || { cat build.configure.log; exit 1; }

build: configure
	@cmake --build build -j $(JOBS)

# Builds the program alone (no test, benchmark or fuzz replay), then runs it.
run: configure
	@cmake --build build -j $(JOBS) --target orvex
	@./build/orvex $(ARGS)

test: build
	@ctest --test-dir build --output-on-failure -j $(JOBS)

sanitize: deps
	@cmake -S . -B build-asan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DORVEX_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="-Og $(DEBUG_INFO)" > build-asan.configure.log 2>&1 \
	  || { cat build-asan.configure.log; exit 1; }
	@cmake --build build-asan -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# The test suite under ThreadSanitizer in build-tsan/: every data race the
# tests reach fails the run.
tsan: deps
	@cmake -S . -B build-tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DORVEX_TSAN=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 $(DEBUG_INFO)" > build-tsan.configure.log 2>&1 \
	  || { cat build-tsan.configure.log; exit 1; }
	@cmake --build build-tsan -j $(JOBS)
	@TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/scripts/tsan.supp \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS)

# Fails when a tracked C++ file is not formatted as .clang-format says;
# `make format-fix` formats them.
format-check: deps
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror

format-fix: deps
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

# Parses and formats the R sources of about a hundred CRAN packages and
# compares with R's own parser (downloads them once; needs network and root).
realworld: build
	@bash scripts/realworld/fetch.sh
	@bash scripts/realworld/check.sh build/orvex

bench: deps
	@cmake -S . -B build-bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DORVEX_BUILD_BENCH=ON \
	  -DORVEX_BUILD_TESTS=OFF > build-bench.configure.log 2>&1 \
	  || { cat build-bench.configure.log; exit 1; }
	@cmake --build build-bench -j $(JOBS)
	@bash bench/run.sh build-bench

# Builds the libFuzzer targets with clang 16 and libc++ 16 in build-fuzz/,
# then runs each for FUZZ_SECONDS from its corpus fuzz/corpus/<target>/,
# FUZZ_JOBS at once (FUZZ_TARGETS="parser lint" runs only those). New
# inputs and findings go to build-fuzz/fuzz-runs/<target>/, never into the
# repository's corpus; the run names each target that found something and
# fails. FUZZ_SECONDS=0 only builds; FUZZ_FLAGS adds libFuzzer flags.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 4
FUZZ_TARGETS ?=
FUZZ_FLAGS ?=
fuzz:
	@bash scripts/deps.sh --fuzz
	@CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DORVEX_BUILD_FUZZ=ON -DORVEX_BUILD_TESTS=OFF > build-fuzz.configure.log 2>&1 \
	  || { cat build-fuzz.configure.log; exit 1; }
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	@if [ "$(FUZZ_SECONDS)" != 0 ]; then \
	  FUZZ_FLAGS="$(FUZZ_FLAGS)" bash scripts/fuzz.sh build-fuzz "$(FUZZ_SECONDS)" "$(FUZZ_JOBS)" \
	    $(FUZZ_TARGETS); fi

# clang-tidy 16 over the libraries and the program, every finding an error
# (in its own build-tidy/; not part of CI).
tidy:
	@bash scripts/tidy.sh

# Rewrites golden expectations from the current output; review with git diff.
bless: build
	@ORVEX_BLESS=1 ctest --test-dir build -j $(JOBS) > /dev/null || true
	@git status --short tests docs

clean:
	rm -rf build build-asan build-tsan build-tidy build-bench build-fuzz *.configure.log
