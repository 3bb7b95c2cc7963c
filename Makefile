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
