# Ambrelle: `make run` starts the application, `make test` runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
# SANITIZE=0 skips the checked build (ASan, UBSan and the fuzz runs) for a quick local loop.
SANITIZE ?= 1

.PHONY: all deps configure build test sanitize run bench clean install

PREFIX ?= $(HOME)/.local

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900
ifneq ($(SANITIZE),0)
	@$(MAKE) --no-print-directory sanitize
endif

# The core and its headless tests under ASan and UBSan, then each fuzz target for a fixed time.
sanitize: deps
	@test -f $(ASAN_BUILD)/CMakeCache.txt || cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DAMBRELLE_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) --timeout 900 -LE fuzz
	@# The fuzz runs keep every core busy: after the tests, so tests that talk to real processes
	@# never share the machine with them.
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) --timeout 900 -L fuzz

run: build
	@bash scripts/run.sh $(BUILD)

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@bash bench/run.sh $(BUILD)

SANITIZER_ENV = ASAN_OPTIONS=detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0

# The user-writable layout the updater switches between (see the README's update section).
install: build
	PREFIX=$(PREFIX) bash scripts/install.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
