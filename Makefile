# Wraps CMake: `make run` builds the program and starts it here, `make test` builds and runs
# every test, `make install PREFIX=...` installs it, `make package` makes the Debian package and
# `make package-windows` the Windows zip.
BUILD ?= build
CMAKE_FLAGS ?=
CTEST_FLAGS ?=
WINDOWS_EXE ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all build run test bench fuzz windows install package package-windows format check-format clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLABEQUIP_WINDOWS_EXE=$(WINDOWS_EXE) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/labequip

# Where mingw-w64 and Wine are installed, the tests also run labequip.exe under Wine; the first
# line of `make test` says whether they run, and if not, why not.
HAVE_WINE := $(shell command -v wine >/dev/null 2>&1 && echo yes)
HAVE_MINGW := $(shell command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && echo yes)
ifeq ($(origin WINE_TESTS),undefined)
WINE_TESTS := $(if $(and $(HAVE_WINE),$(HAVE_MINGW)),yes,no)
WINE_TESTS_WHY := $(if $(HAVE_MINGW),,mingw-w64 is not installed (apt-get install g++-mingw-w64-x86-64-posix); )$(if $(HAVE_WINE),,Wine is not installed (apt-get install wine wine64))
else
WINE_TESTS_WHY := WINE_TESTS=$(WINE_TESTS) was given
endif
ifeq ($(WINE_TESTS),yes)
test: windows
test: WINDOWS_EXE = $(CURDIR)/build-windows/labequip.exe
WINE_TESTS_LINE := Windows tests: run, labequip.exe under Wine
else
WINE_TESTS_LINE := Windows tests: not run, $(WINE_TESTS_WHY)
endif
# The database tests start a PostgreSQL server of their own from Debian's postgresql package;
# the second line of `make test` says whether its binaries are there (looked for only then).
ifneq ($(filter test,$(MAKECMDGOALS)),)
DATABASE_SERVER := $(shell tests/database/server.sh find)
ifeq ($(.SHELLSTATUS),0)
DATABASE_TESTS_LINE := Database tests: run, against a server of their own from $(DATABASE_SERVER)
else
DATABASE_TESTS_LINE := Database tests: not run, $(DATABASE_SERVER)
endif
$(info $(WINE_TESTS_LINE))
$(info $(DATABASE_TESTS_LINE))
endif
test: build
	tests/ctest-summary.sh $(BUILD) --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

# Installs the program, its manual pages and documents under PREFIX (and DESTDIR, if given).
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package: $(BUILD)/labequip_<version>-1_<arch>.deb.
package: build
	cd $(BUILD) && cpack -G DEB

# The Windows zip: build-windows/labequip-<version>-windows-x86_64.zip.
package-windows: windows
	cd build-windows && cpack -G ZIP

# Measures the program on registers of a thousand to a million devices, built for speed; the
# registers are generated once and kept in build-release/bench-data. BENCH_RUNS runs per figure;
# BENCH_ONLY=exchange measures only the export and import, history only the history,
# database only the register in a PostgreSQL server the bench starts itself, largest only the
# whole runs at a million devices, labels only the labels of 10^3 and 10^4 devices, report
# only the report against export, stocktake only a stocktake's scans at a thousand and a million.
BENCH_RUNS ?= 5
bench:
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build build-release -j $(JOBS) --target labequip labequip_bench
	./build-release/bench/labequip_bench $(CURDIR)/build-release/labequip $(CURDIR)/build-release/bench-data $(BENCH_RUNS) $(BENCH_ONLY)

# labequip.exe for Windows, cross-compiled with mingw-w64: build-windows/labequip.exe.
windows:
	cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
	cmake --build build-windows -j $(JOBS) --target labequip

# Fuzzes whole sessions under AddressSanitizer and UndefinedBehaviorSanitizer for FUZZ_SECONDS;
# what it finds new goes to build-fuzz/corpus, a crash to build-fuzz/crash-*. The fuzzer's
# progress goes to build-fuzz/fuzz.log; its last FUZZ_LOG_LINES lines are shown at the end, less
# the dictionary libFuzzer recommends (the whole log keeps it).
FUZZ_SECONDS ?= 60
FUZZ_LOG_LINES ?= 25
fuzz:
	cmake -S . -B build-fuzz -DLABEQUIP_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS) --target session_fuzz
	mkdir -p build-fuzz/corpus
	@echo "fuzzing for $(FUZZ_SECONDS) s, progress in build-fuzz/fuzz.log"
	@status=0; ./build-fuzz/session_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 \
	  -artifact_prefix=$(CURDIR)/build-fuzz/ $(CURDIR)/build-fuzz/corpus $(CURDIR)/tests/fuzz/corpus \
	  > build-fuzz/fuzz.log 2>&1 || status=$$?; \
	sed '/^###### Recommended dictionary/,/^###### End of recommended dictionary/d' build-fuzz/fuzz.log | \
	  tail -n $(FUZZ_LOG_LINES); \
	echo "fuzz run exit status $$status (whole log: build-fuzz/fuzz.log)"; \
	exit $$status

# Formats every C++ file of the project in place with clang-format and .clang-format, and checks
# that none would change (check-format lists those that would, and fails).
CLANG_FORMAT ?= $(shell command -v clang-format-14 || echo clang-format)
FORMATTED = $(shell git ls-files '*.cpp' '*.h')
format:
	$(CLANG_FORMAT) -i $(FORMATTED)
check-format:
	@unformatted=$$(for f in $(FORMATTED); do $(CLANG_FORMAT) --dry-run --Werror "$$f" > /dev/null 2>&1 || echo "$$f"; done); \
	if [ -n "$$unformatted" ]; then echo "not formatted (make format):"; echo "$$unformatted"; exit 1; fi; \
	echo "every C++ file is formatted"

# Every build folder: the tests', the sanitized and fuzz runs', the bench's and the Windows one.
clean:
	rm -rf $(BUILD) build-*/
