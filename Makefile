# reprodisk: build, test, demo.
#   make build   configure and build: build/reprodisk, build/reprodisk-tool
#   make test    install what is missing, build, run every test (CTest)
#   make demo    install what is missing, build, run the diskette demo

BUILD_DEPS := g++ cmake ninja-build libgtest-dev
TEST_DEPS  := $(BUILD_DEPS) mtools dosfstools
DEMO_DEPS  := $(BUILD_DEPS) mtools dosfstools
BUILD_DIR  ?= build
JOBS       ?= $(shell nproc)

.PHONY: build test demo deps-build deps-test deps-demo clean

build: deps-build
	cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: deps-test build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

demo: deps-demo build
	bash scripts/demo $(BUILD_DIR)

deps-build:
	@scripts/install-deps $(BUILD_DEPS)

deps-test:
	@scripts/install-deps $(TEST_DEPS)

deps-demo:
	@scripts/install-deps $(DEMO_DEPS)

clean:
	rm -rf $(BUILD_DIR)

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
