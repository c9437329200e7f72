# Front door: `make demo` and `make test` work on a fresh Debian machine.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# cmake's own make calls would otherwise announce every folder they enter.
MAKEFLAGS += --no-print-directory

.PHONY: all deps build test demo viewer windows asan clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)

# The browser viewer: its npm packages (from the lock file) and the built page in viewer/dist.
# With them in place, make test runs the viewer's tests too.
viewer:
	@scripts/install-deps --viewer
	@cd viewer && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
	@cd viewer && npm run --silent build

windows: 
	@scripts/install-deps --windows
	@scripts/build-windows

# allocator_may_return_null: the export reports a failed allocation instead of aborting, and its
# tests ask for more memory than the sanitizer allows.
asan: export ASAN_OPTIONS = detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
asan: export UBSAN_OPTIONS = print_stacktrace=1:halt_on_error=1
asan:
	@$(MAKE) --no-print-directory test BUILD=build-asan CMAKE_FLAGS=-DTESSARY_SANITIZE=ON

clean:
	rm -rf $(BUILD) build-asan build-windows out
