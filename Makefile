# The commands a user types. Each first installs what is missing (scripts/install-deps), then
# drives CMake with the win32 preset; programs run under Wine in a prefix inside the build tree.
BUILD := build/win32
export WINEPREFIX := $(CURDIR)/$(BUILD)/wineprefix
JOBS := $(shell nproc)
MAKEFLAGS += --no-print-directory

# The plug-in's sources on x86-64 Linux: ASan and UBSan with the fuzzer, and TSan.
NATIVE := build/native-asan
SECONDS ?= 600

.PHONY: all deps build native native-tsan demo test fuzz bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake --preset win32 >/dev/null
	@cmake --build --preset win32 -j $(JOBS)

native native-tsan: deps
	@cmake --preset $@ >/dev/null
	@cmake --build --preset $@ -j $(JOBS)

demo: build
	@scripts/wine-run $(BUILD)/demo/tavrin-demo.exe $(BUILD)/tavrin.auf samples/chelsea.png $(BUILD)/demo-out

# Every part runs even when an earlier one failed; the status is the first failure's.
test: build native native-tsan
	@status=0; ctest --preset win32 -j $(JOBS) || status=$$?; wineserver -k 2>/dev/null || true; \
	for preset in native native-tsan; do \
	    s=0; ctest --preset $$preset -j $(JOBS) || s=$$?; [ $$status -ne 0 ] || status=$$s; \
	done; exit $$status

# The fuzzer for as long as asked (make fuzz SECONDS=3600); what it finds stays in the build tree.
fuzz: native
	@fuzz/run $(NATIVE)/fuzz_frame $(SECONDS) $(NATIVE)/fuzz-corpus fuzz/corpus

bench: build
	@scripts/wine-run $(BUILD)/bench/tavrin-bench.exe

clean:
	rm -rf build
