# Two entry points for a newcomer: `make demo` and `make test`.
# At most 8 jobs: the machines are shared; CI and small machines get their core count.
JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); [ $$n -gt 8 ] && n=8; echo $$n)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= $(ASAN_BUILD)
# Warnings are errors for make test and CI only; a user's build (make build, make demo) never fails on one.
WERROR ?= OFF
FUZZ_SECONDS ?= 15
# ccache when bootstrap could install it.
LAUNCHER = $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# Where make install puts velmora (PREFIX/bin).
PREFIX ?= $(HOME)/.local

.PHONY: demo test bootstrap build unit asan tsan fuzz install

bootstrap:
	@scripts/bootstrap

# The Release configuration, as a user's "cmake -DCMAKE_BUILD_TYPE=Release" builds it: make test
# builds it with warnings as errors, so that configuration always builds cleanly.
build: bootstrap
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=$(WERROR) $(LAUNCHER) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)

install: build
	cmake --install $(BUILD) --prefix "$(PREFIX)"

unit: bootstrap
	$(MAKE) --no-print-directory build WERROR=ON
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer (clang), in the build
# the fuzz targets share; no benchmarks and no Qt windows (the plain build tests those).
asan: bootstrap
	scripts/configure-sanitized $(ASAN_BUILD) ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# The reader library's tests under ThreadSanitizer (clang), among them several threads reading
# one recording at once. A small build of its own: only the library, the writer of the tests'
# recordings and their one program.
tsan: bootstrap
	CC=clang CXX=clang++ cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TSAN=ON \
	  -DVELMORA_QT=OFF -DVELMORA_BENCH=OFF -DVELMORA_WERROR=ON $(LAUNCHER) >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_heka
	TSAN_OPTIONS=halt_on_error=1 $(TSAN_BUILD)/tests/test_heka

fuzz: bootstrap
	@JOBS=$(JOBS) WERROR=ON scripts/fuzz-smoke $(FUZZ_BUILD) $(FUZZ_SECONDS)

test: unit
	$(MAKE) --no-print-directory asan
	$(MAKE) --no-print-directory tsan
	$(MAKE) --no-print-directory fuzz
