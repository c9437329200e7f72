# Front door: `make demo` and `make test` work on a fresh Debian machine.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps build test demo windows asan clean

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

windows: 
	@scripts/install-deps --windows
	@scripts/build-windows

asan:
	@$(MAKE) --no-print-directory test BUILD=build-asan CMAKE_FLAGS=-DTESSARY_SANITIZE=ON

clean:
	rm -rf $(BUILD) build-asan build-windows out
