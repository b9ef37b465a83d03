# Wraps CMake: `make run` builds the program and starts it here, `make test` builds and runs
# every test.
BUILD ?= build
CMAKE_FLAGS ?=
WINDOWS_EXE ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test bench fuzz windows clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLABEQUIP_WINDOWS_EXE=$(WINDOWS_EXE) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/labequip

# Where mingw-w64 and Wine are installed, the tests also run labequip.exe under Wine.
WINE_TESTS ?= $(shell command -v wine >/dev/null 2>&1 && command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && echo yes)
ifeq ($(WINE_TESTS),yes)
test: windows
test: WINDOWS_EXE = $(CURDIR)/build-windows/labequip.exe
endif
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Measures the program on registers of a thousand to a million devices, built for speed; the
# registers are generated once and kept in build-release/bench-data. BENCH_RUNS runs per figure.
BENCH_RUNS ?= 5
bench:
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build build-release -j $(JOBS) --target labequip labequip_bench
	./build-release/bench/labequip_bench $(CURDIR)/build-release/labequip $(CURDIR)/build-release/bench-data $(BENCH_RUNS)

# labequip.exe for Windows, cross-compiled with mingw-w64: build-windows/labequip.exe.
windows:
	cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
	cmake --build build-windows -j $(JOBS) --target labequip

# Fuzzes whole sessions under AddressSanitizer and UndefinedBehaviorSanitizer for FUZZ_SECONDS;
# what it finds new goes to build-fuzz/corpus, a crash to build-fuzz/crash-*.
FUZZ_SECONDS ?= 60
fuzz:
	cmake -S . -B build-fuzz -DLABEQUIP_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS) --target session_fuzz
	mkdir -p build-fuzz/corpus
	./build-fuzz/session_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 \
	  -artifact_prefix=$(CURDIR)/build-fuzz/ $(CURDIR)/build-fuzz/corpus $(CURDIR)/tests/fuzz/corpus

# Every build folder: the tests', the sanitized and fuzz runs', the bench's and the Windows one.
clean:
	rm -rf $(BUILD) build-*/
