# telvar: `make demo` builds telvar alone and converts the bundled samples into out/ (it needs
# only a compiler, make, CMake and SQLite); `make test` runs the tests but the slow ones (label
# "slow" in tests/CMakeLists.txt); `make check` runs every test (plain build, then
# AddressSanitizer + UndefinedBehaviorSanitizer), then the tests that run threads under
# ThreadSanitizer, then the tests that reach the byte scans again with the portable scans in
# place of the SSE2 ones, all with warnings as errors.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# DROP_TREES=yes (CI): each build folder of check is removed once its tests passed, so that
# the disk holds one at a time.
DROP_TREES ?=
drop_tree = $(if $(DROP_TREES),@echo "check: $(1) took $$(du -sh $(1) | cut -f1); removed" && rm -rf $(1))
# build/ has one configuration for the demo, the tests and the benchmarks, so that none of
# them compiles again what another built: the same build type, warnings as errors. Only the
# sanitizer builds (build-asan/, build-tsan/), the portable build (build-portable/) and the
# fuzz build (build-fuzz/) compile apart.
BUILD_SETTINGS = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELVAR_WERROR=ON

.PHONY: all deps deps-demo build build-asan build-tsan build-portable test test-all test-asan test-tsan test-portable check demo bench fuzz clean

all: build

deps:
	@sh scripts/install-deps.sh

deps-demo:
	@sh scripts/install-deps.sh demo

build: deps
	cmake -S . -B build $(BUILD_SETTINGS) -DTELVAR_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTELVAR_SANITIZE=ON -DTELVAR_TESTS=ON -DTELVAR_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-asan -j $(JOBS) --target all_tests

test: build
	cd build && ctest --output-on-failure --no-tests=error -j $(JOBS) -LE slow

test-all: build
	cd build && ctest --output-on-failure --no-tests=error -j $(JOBS)
	$(call drop_tree,build)

test-asan: build-asan
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure --no-tests=error -j $(JOBS)
	$(call drop_tree,build-asan)

# ThreadSanitizer: only the tests that run threads of the program (label "threads", listed in
# tests/CMakeLists.txt) and what they need are built and run.
build-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELVAR_TSAN=ON -DTELVAR_TESTS=ON -DTELVAR_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-tsan -j $(JOBS) --target threads_tests

test-tsan: build-tsan
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure --no-tests=error -L threads -j $(JOBS)
	$(call drop_tree,build-tsan)

# The portable byte scans (TELVAR_PORTABLE_SCAN): what a machine without SSE2 compiles and
# runs, built and tested here on any machine; the tests that reach the scans (label "scans",
# listed in tests/CMakeLists.txt) hold both paths to the same bytes.
build-portable: deps
	cmake -S . -B build-portable $(BUILD_SETTINGS) -DTELVAR_PORTABLE_SCAN=ON -DTELVAR_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build-portable -j $(JOBS) --target scans_tests

test-portable: build-portable
	cd build-portable && ctest --output-on-failure --no-tests=error -L scans -j $(JOBS)
	$(call drop_tree,build-portable)

check: test-all test-asan test-tsan test-portable

# AUTO: a machine without GoogleTest configures too; only telvar is built.
demo: deps-demo
	cmake -S . -B build $(BUILD_SETTINGS) -DTELVAR_TESTS=AUTO $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS) --target telvar
	@sh scripts/demo.sh build/telvar

# Speed and scale against peers on generated inputs (a few minutes; BENCH_SIZE=2G for the
# full-scale run): see bench/README.md. Not part of check.
bench: deps
	@JOBS=$(JOBS) bash bench/run.sh

# libFuzzer targets with clang, each run for FUZZ_SECONDS (default 60): see fuzz/ and
# scripts/fuzz.sh. Ends non-zero on any crash, leak, timeout or failed invariant.
fuzz:
	@sh scripts/install-deps.sh fuzz
	@JOBS=$(JOBS) sh scripts/fuzz.sh

clean:
	rm -rf build build-asan build-tsan build-portable build-fuzz out
