# reprodisk: build, test, demo.
#   make build   configure and build: build/reprodisk, build/reprodisk-tool (which
#                carries the DOS program, built first in build/dos)
#   make dos     the DOS program alone: build-dos/REPRODSK.EXE
#   make test    install what is missing, build, run every test (CTest)
#   make demo    install what is missing, build the two executables, run the
#                diskette demo (DEMO_DIR=DIR keeps its package, images and files)
#   make bench   benchmarks: the kernels, then end to end (make bench-e2e)
#   make install install the executables, their manual pages and the README
#                under PREFIX (default /usr/local), below DESTDIR when given
#   make package the Debian package in build/package, checked with lintian
#   make test-float  the integer binary32 of the progress figures against the
#                processor, exhaustively (some minutes)
#   make differential
#                the tool against the program over thousands of damaged sets
#   make windows the Windows build, cross-built with mingw-w64 in build-win:
#                build-win/reprodisk.exe and build-win/reprodisk-tool.exe,
#                linked statically
#   make test-windows
#                install what is missing, make windows, run its tests under Wine

BUILD_DEPS := g++ cmake ninja-build libgtest-dev scdoc
TEST_DEPS  := $(BUILD_DEPS) mtools dosfstools dosbox locales man-db dpkg-dev file python3
PACKAGE_DEPS := $(BUILD_DEPS) dpkg-dev file lintian
DEMO_DEPS  := $(BUILD_DEPS) mtools dosfstools
BUILD_DIR  ?= build
JOBS       ?= $(shell nproc)

.PHONY: build test demo dos install package deps-build deps-test deps-demo deps-package clean

build: deps-build
	cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: deps-test build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# Every share of a track and every value from 0 to 101 through the
# formatter, against the processor's float and the C library's printf.
.PHONY: test-float
test-float: deps-build
	cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target binary32_exhaustive
	$(BUILD_DIR)/binary32_exhaustive

# REPRODSK.EXE: the core and src/platform/dos built with g++ -m16 for DOS on a
# 386; g++ and binutils are all it needs.
DOS_DIR ?= build-dos
dos: deps-build
	cmake -S src/platform/dos -B $(DOS_DIR) -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_ASM_COMPILER=g++
	cmake --build $(DOS_DIR)

# The demo runs the two executables only: the unit tests are not built here.
DEMO_DIR ?=
demo: deps-demo
	cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target reprodisk reprodisk-tool
	bash scripts/demo $(BUILD_DIR) $(DEMO_DIR)

PREFIX  ?= /usr/local
DESTDIR ?=
install: deps-build
	cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target reprodisk reprodisk-tool man_pages changelog
	DESTDIR=$(DESTDIR) cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The package is made from the build's install rules with the prefix /usr;
# lintian must find no error in it.
PACKAGE_DIR ?= $(BUILD_DIR)/package
package: deps-package build
	rm -f $(PACKAGE_DIR)/*.deb
	cpack -G DEB --config $(BUILD_DIR)/CPackConfig.cmake -B $(PACKAGE_DIR)
	lintian --fail-on error $(PACKAGE_DIR)/*.deb
	@ls $(PACKAGE_DIR)/*.deb

# make windows: the core and src/platform/win32 cross-built for 64-bit
# Windows with Debian's mingw-w64 (the -posix compilers, whose thread model
# std::thread needs).
WIN_DIR      ?= build-win
WINDOWS_DEPS := cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev googletest
.PHONY: windows deps-windows
windows: deps-windows
	cmake -S . -B $(WIN_DIR) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
	cmake --build $(WIN_DIR) -j $(JOBS)

deps-windows:
	@scripts/install-deps $(WINDOWS_DEPS)

# The tests of the Windows build run it under Wine (64-bit only, headless),
# with a prefix in $(WIN_DIR)/wine and one wineserver kept warm for the suite.
WINDOWS_TEST_DEPS := $(WINDOWS_DEPS) wine wine64 mtools dosfstools python3 perl
.PHONY: test-windows
# reprodisk-tool.exe is compared with the Linux build's tool, built first.
test-windows: windows deps-build
	@scripts/install-deps $(WINDOWS_TEST_DEPS)
	cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target reprodisk reprodisk-tool
	REPRODISK_LINUX_BUILD=$(abspath $(BUILD_DIR)) ctest --test-dir $(WIN_DIR) --output-on-failure

deps-build:
	@scripts/install-deps $(BUILD_DEPS)

deps-package:
	@scripts/install-deps $(PACKAGE_DEPS)

deps-test:
	@scripts/install-deps $(TEST_DEPS)

deps-demo:
	@scripts/install-deps $(DEMO_DEPS)

clean:
	rm -rf $(BUILD_DIR) $(DOS_DIR) $(WIN_DIR)

# make differential: sets from the container writer damaged in three ways
# (bytes; fields with the CRCs sealed again; the decoded stream changed and
# coded again), each given to the program and to the tool, which must both
# refuse or both give the same bytes. make test runs 300 of them; this runs
# DIFFERENTIAL_COUNT (default 3000) from DIFFERENTIAL_SEED and prints the
# figures for each way.
DIFFERENTIAL_COUNT ?= 3000
DIFFERENTIAL_SEED  ?= 1
.PHONY: differential
differential: deps-test build
	python3 tests/differential/differential.py --program $(BUILD_DIR)/reprodisk \
	  --tool $(BUILD_DIR)/reprodisk-tool --count $(DIFFERENTIAL_COUNT) --seed $(DIFFERENTIAL_SEED)

# make bench: Release build with the benchmarks in build-bench, run them with
# repetitions, then print throughput and the ratios they are held to.
# At -O3, GCC 12 reports -Wrestrict inside std::string concatenation where
# nothing overlaps; that one warning stays a warning in this build.
BENCH_DIR         ?= build-bench
BENCH_REPETITIONS ?= 5
.PHONY: bench
bench: deps-build
	@scripts/install-deps libbenchmark-dev libdeflate-dev zlib1g-dev
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DREPRODISK_BENCH=ON \
	  -DCMAKE_CXX_FLAGS=-Wno-error=restrict
	cmake --build $(BENCH_DIR) -j $(JOBS) --target reprodisk_bench
	$(BENCH_DIR)/reprodisk_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
	  --benchmark_report_aggregates_only=true \
	  --benchmark_out=$(BENCH_DIR)/bench.json --benchmark_out_format=json
	python3 bench/ratios.py $(BENCH_DIR)/bench.json
	$(MAKE) --no-print-directory bench-e2e

# make bench-dos: the DOS program's size, the least memory that runs a module
# and a 1.44 MB diskette, and the time of a diskette in DOSBox.
.PHONY: bench-dos
bench-dos: deps-build
	@scripts/install-deps dosbox mtools dosfstools bc
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DREPRODISK_BENCH=ON \
	  -DCMAKE_CXX_FLAGS=-Wno-error=restrict
	cmake --build $(BENCH_DIR) -j $(JOBS) --target reprodisk-tool
	bench/dos $(BENCH_DIR)

# make bench-e2e: the built executables against cp -r, tar and dd on a module
# of 256 MiB in 4,000 files and a 1.44 MB diskette, timed with hyperfine, with
# the ratios they are held to and the peak memory of every command.
.PHONY: bench-e2e
bench-e2e: deps-build
	@scripts/install-deps hyperfine time mtools dosfstools python3 tar
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DREPRODISK_BENCH=ON \
	  -DCMAKE_CXX_FLAGS=-Wno-error=restrict
	cmake --build $(BENCH_DIR) -j $(JOBS) --target reprodisk reprodisk-tool
	bench/e2e $(BENCH_DIR)

# make test-asan: the whole test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan. A report ends the process with
# status 86, which no test expects, so every report fails its test.
ASAN_DIR ?= build-asan
SANITIZER_ENV := ASAN_OPTIONS=exitcode=86:detect_leaks=1:strict_string_checks=1 \
  UBSAN_OPTIONS=exitcode=86:print_stacktrace=1:halt_on_error=1 LSAN_OPTIONS=exitcode=86
.PHONY: test-asan
test-asan: deps-test
	cmake -S . -B $(ASAN_DIR) -G Ninja -DREPRODISK_SANITIZE=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

# make fuzz: the libFuzzer targets of fuzz/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) built in build-fuzz and run one after another
# for FUZZ_SECONDS each over their seed corpora.
FUZZ_DIR     ?= build-fuzz
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz:
	@scripts/install-deps clang libclang-rt-14-dev cmake ninja-build
	CXX=clang++ cmake -S fuzz -B $(FUZZ_DIR) -G Ninja
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	fuzz/run-fuzzers $(FUZZ_SECONDS) $(FUZZ_DIR)
