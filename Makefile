# The commands a user types. Each first installs what is missing (scripts/install-deps), then
# drives CMake with the win32 preset; programs run under Wine in a prefix inside the build tree.
BUILD := build/win32
export WINEPREFIX := $(CURDIR)/$(BUILD)/wineprefix
JOBS := $(shell nproc)
MAKEFLAGS += --no-print-directory

.PHONY: all deps build demo test bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake --preset win32 >/dev/null
	@cmake --build --preset win32 -j $(JOBS)

demo: build
	@scripts/wine-run $(BUILD)/demo/tavrin-demo.exe $(BUILD)/tavrin.auf samples/chelsea.png $(BUILD)/demo-out

test: build
	@status=0; ctest --preset win32 -j $(JOBS) || status=$$?; wineserver -k 2>/dev/null || true; exit $$status

bench: build
	@scripts/wine-run $(BUILD)/bench/tavrin-bench.exe

clean:
	rm -rf build
