# Thin front end over CMake/CTest. `make test` sets up a fresh Debian machine.
JOBS      ?= $(shell nproc)
BUILD     ?= build
ASANBUILD ?= build-asan
FUZZBUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# The sanitizer build keeps its asserts; -O1 runs its tests in about two
# thirds of the time of -O0 and keeps the reports' stacks readable.
SANITIZE_OPT ?= -g -O1
CMAKE_GEN := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: deps configure build test sanitize bench demo fuzz-build fuzz fuzz-smoke clean

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The HTML checker's tests skip without it; here its absence is a failure.
test: build
	@scripts/install-deps.sh test
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

sanitize: deps
	@scripts/install-deps.sh test
	cmake -S . -B $(ASANBUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DNN_SANITIZE=ON \
	  "-DCMAKE_CXX_FLAGS_DEBUG=$(SANITIZE_OPT)" "-DCMAKE_C_FLAGS_DEBUG=$(SANITIZE_OPT)"
	cmake --build $(ASANBUILD) -j $(JOBS)
	cd $(ASANBUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

bench:
	@scripts/install-deps.sh bench
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNN_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	@set -e; for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

# The fuzz targets (clang, ASan, UBSan, libFuzzer).
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZBUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNN_FUZZ=ON
	cmake --build $(FUZZBUILD) -j $(JOBS) --target fuzz_targets

# Every fuzz target at once for FUZZ_SECONDS, randomly seeded.
fuzz: fuzz-build
	fuzz/run.sh $(FUZZBUILD) $(FUZZ_SECONDS)

# CI: the seeds and regression inputs of every target, then a fixed number
# of executions from a fixed seed: two runs of one commit do the same work.
fuzz-smoke: fuzz-build
	fuzz/run.sh --smoke $(FUZZBUILD)

demo: build
	@demo/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASANBUILD) $(FUZZBUILD)
