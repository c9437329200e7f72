# Front door: `make demo` and `make test` work on a fresh Debian machine.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# WERROR=ON turns compiler warnings into errors (CI does; a user's build never needs it).
WERROR ?= OFF
CMAKE_FLAGS ?=
# What the demo runs: the batch program and the plug-in. DEMO_TOOLS names any further program
# the demo's summary needs.
DEMO_TARGETS = tessary-batch Tessary $(DEMO_TOOLS)
DEMO_TOOLS ?= tessary-info
# cmake's own make calls would otherwise announce every folder they enter.
MAKEFLAGS += --no-print-directory

.PHONY: all deps configure build test demo viewer snapshot windows asan package clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARY_WERROR=$(WERROR) \
		$(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Builds only what the demo runs, showing the build's output only when it fails.
demo: configure
	@echo "demo: building $(strip $(DEMO_TARGETS)) in $(BUILD)/"
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS) >$(BUILD)/demo-build.log 2>&1 \
		|| { cat $(BUILD)/demo-build.log; exit 1; }
	@scripts/demo $(BUILD)

# The browser viewer: its npm packages (from the lock file) and the built page in viewer/dist.
# With them in place, make test runs the viewer's tests too.
viewer:
	@scripts/install-deps --viewer
	@cd viewer && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
	@cd viewer && npm run --silent build

# A picture of a mesh file in the viewer: make snapshot FILE=out/ship.mrf OUT=ship.png [SIZE=WxH]
snapshot:
	@test -n "$(FILE)" -a -n "$(OUT)" || { echo "usage: make snapshot FILE=MESH OUT=PICTURE.png [SIZE=WxH]" >&2; exit 2; }
	@scripts/snapshot "$(FILE)" "$(OUT)" $(if $(SIZE),--size "$(SIZE)")

# The Debian package of everything installed, in $(BUILD)/ (cmake/Packaging.cmake).
package: build
	@cd $(BUILD) && cpack -G DEB

windows:
	@scripts/install-deps --windows
	@JOBS=$(JOBS) TESSARY_WERROR=$(WERROR) scripts/build-windows

# allocator_may_return_null: the export reports a failed allocation instead of aborting, and its
# tests ask for more memory than the sanitizer allows.
asan: export ASAN_OPTIONS = detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
asan: export UBSAN_OPTIONS = print_stacktrace=1:halt_on_error=1
asan:
	@$(MAKE) --no-print-directory test BUILD=build-asan CMAKE_FLAGS="$(CMAKE_FLAGS) -DTESSARY_SANITIZE=ON"

clean:
	rm -rf $(BUILD) build-asan build-windows out
