# The commands a user types. Each first installs what is missing (scripts/install-deps), then
# drives CMake with the win32 preset; programs run under Wine in a prefix inside the build tree.
BUILD := build/win32
export WINEPREFIX := $(CURDIR)/$(BUILD)/wineprefix
JOBS := $(shell nproc)
MAKEFLAGS += --no-print-directory

# The plug-in's sources on x86-64 Linux: ASan and UBSan with the fuzzer, and TSan.
NATIVE := build/native-asan
SECONDS ?= 600

# The version has one home, the project line of CMakeLists.txt.
VERSION := $(shell sed -n 's/^project.tavrin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
HOST := TAVRIN_HOST_EXE=$(CURDIR)/$(BUILD)/host/tavrin-host.exe scripts/tavrin-host
DEMO := $(BUILD)/demo-out
# tavrin.so for FFmpeg and melt (the frei0r preset's build tree).
FREI0R := build/frei0r
# tavrin.dll, the same for Shotcut and Kdenlive on 64-bit Windows (the win64 preset's build tree);
# its tests run under wine64 in a prefix of its own.
WIN64 := build/win64
# tavrin.so counts its own version (TAVRIN_LINUX_VERSION in CMakeLists.txt); the Linux tarball and
# the playground's archive bear it (the page writes tavrin.so's parameter names).
LINUX_VERSION := $(shell sed -n 's/^set(TAVRIN_LINUX_VERSION \([0-9.]*\)).*/\1/p' CMakeLists.txt)
# What the editors' tests and the desktop check run (the font for the panels' Japanese labels).
# python3-mlt: the amounts MLT interpolates from the keyframed projects, through its own binding.
# qt6-declarative-dev-tools and qml6-module-qtquick: Qt 6's qmllint on Shotcut's panel; with the
# other qml6 modules and qt6-qpa-plugins (offscreen), qmltestrunner running it.
EDITORS_DEPS := kdenlive shotcut xvfb xdotool imagemagick dbus-daemon fonts-ipafont-gothic python3-mlt \
	qt6-declarative-dev-tools qml6-module-qtquick qml6-module-qttest qml6-module-qtquick-controls \
	qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtquick-window \
	qml6-module-qtqml-workerscript qt6-qpa-plugins
# What builds the Debian package (dpkg-shlibdeps, dpkg-gencontrol) and checks it.
DEB_DEPS := dpkg-dev lintian
# What make deb installs, and nothing more: no Wine, no foreign architecture, no cross compiler,
# no emscripten, no chromium (tests/deb_target_test.py holds it to that).
DEB_BUILD_DEPS := cmake make g++ python3 googletest frei0r-plugins-dev libmlt-dev pkg-config dpkg-dev

# What makes the setup for the Windows editors (make-dist-windows-x64) and what its tests need.
WIN64_DEPS := nsis

# tavrin.so for arm64 Linux (the arm64 preset's build tree), cross-built; its tests run under
# qemu-user, and the real hosts' in an arm64 root that apt downloads with its own state folders.
ARM64 := build/arm64
ARM64_DEPS := g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user file

# The OBS module's build (libobs's headers and CMake files) and its tests: Debian's OBS Studio (its
# media source, and the window the tests open), Xvfb, and Mesa's llvmpipe for EGL.
OBS_BUILD_DEPS := libobs-dev
OBS_DEPS := obs-studio xvfb xauth libgl1-mesa-dri libegl-mesa0

# The playground (the web preset): the page and its module in build/web. Its packages: Debian's
# emscripten (which brings Node.js) and chromium; npm where no npm is there yet (a Node.js from
# elsewhere may bring its own, which Debian's npm package would conflict with).
WEB := build/web
WEB_DEPS := emscripten chromium $(if $(shell command -v npm 2>/dev/null),,npm)
PORT ?= 0

.PHONY: all deps build native native-tsan frei0r win64 arm64 web serve-web demo demo-video dist deb test fuzz fuzz-frei0r fuzz-coverage \
	bench soak clean install-linux install-obs try-editors description

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake --preset win32 -B $(BUILD) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

native native-tsan: deps
	@cmake --preset $@ >/dev/null
	@cmake --build --preset $@ -j $(JOBS)

# The description (pipeline/description.h) written out by tools/describe, and everything editors/generate
# writes from it: the editors' panels, the playground's description.js, the documents' tables.
description: deps
	@cmake --preset native >/dev/null
	@cmake --build --preset native -j $(JOBS) --target tavrin_describe
	@$(NATIVE)/describe/describe >pipeline/description.json.part
	@mv pipeline/description.json.part pipeline/description.json
	@editors/generate

# The frei0r plug-in for FFmpeg and melt: build/frei0r/tavrin.so; and in the same tree the OBS
# module, build/frei0r/obs-plugins/tavrin-obs, against Debian's libobs.
frei0r: deps
	@scripts/install-deps $(OBS_BUILD_DEPS)
	@cmake --preset $@ >/dev/null
	@cmake --build --preset $@ -j $(JOBS)

# The frei0r plug-in for 64-bit Windows: build/win64/tavrin.dll.
win64: deps
	@scripts/install-deps $(WIN64_DEPS)
	@cmake --preset $@ >/dev/null
	@cmake --build --preset $@ -j $(JOBS)

# The frei0r plug-in for arm64 Linux: build/arm64/tavrin.so.
arm64: deps
	@scripts/install-deps $(ARM64_DEPS)
	@cmake --preset $@ >/dev/null
	@cmake --build --preset $@ -j $(JOBS)

# The playground: build/web/ (index.html, its scripts, the module tavrin.js, apply.mjs for Node).
web: deps
	@scripts/install-deps $(WEB_DEPS)
	@npm ci --prefix boundaries/web --no-audit --no-fund --loglevel=error
	@cmake --preset $@ >/dev/null
	@cmake --build --preset $@ -j $(JOBS)

# The playground on 127.0.0.1 only, on a free port (or PORT=N), cross-origin isolated so that it
# takes the threaded module; the server prints the address.
serve-web: web
	@echo "serve-web: the playground from $(WEB); Ctrl-C stops"
	@exec scripts/serve-web $(WEB) $(PORT)

# The gallery of every preset and one filtered picture, made by the stand-in host; and the sample
# cropped to 448x300 (FFmpeg pads rows of other widths) filtered by tavrin.so in FFmpeg.
demo: build frei0r
	@scripts/install-deps fonts-ipafont-gothic
	@mkdir -p $(DEMO)
	@$(HOST) gallery $(BUILD)/tavrin.auf samples/chelsea.png $(DEMO)/gallery.png
	@$(HOST) apply $(BUILD)/tavrin.auf samples/chelsea.png $(DEMO)/chelsea-preset4.png --preset 4
	@FREI0R_PATH=$(CURDIR)/$(FREI0R) ffmpeg -hide_banner -loglevel error -nostdin -y -i samples/chelsea.png \
	    -vf "crop=448:300:0:0,frei0r=filter_name=tavrin:filter_params=4" -frames:v 1 -update 1 $(DEMO)/chelsea-448x300-frei0r-preset4.png
	@echo "gallery:  $(DEMO)/gallery.png"
	@echo "filtered: $(DEMO)/chelsea-preset4.png"
	@echo "frei0r:   $(DEMO)/chelsea-448x300-frei0r-preset4.png (ffmpeg -vf frei0r, tavrin.so)"

# A short pan over the sample, made by ffmpeg and filtered frame by frame through the Y4M pipe.
demo-video: build
	@scripts/install-deps ffmpeg
	@mkdir -p $(DEMO)
	@TAVRIN_HOST_EXE=$(CURDIR)/$(BUILD)/host/tavrin-host.exe scripts/demo-video $(BUILD)/tavrin.auf samples/chelsea.png $(DEMO)

# dist/tavrin-VERSION-win32.zip, dist/tavrin-LINUX_VERSION-linux-x86_64.tar.gz and
# -linux-arm64.tar.gz, the Windows editors' dist/tavrin-LINUX_VERSION-windows-x64.zip and -setup.exe
# (tavrin.dll is tavrin.so's sources, version and parameters), the playground's
# dist/tavrin-LINUX_VERSION-web.zip and the Debian packages dist/tavrin-frei0r_LINUX_VERSION_amd64.deb
# and _arm64.deb (whose Depends come from Debian's own arm64 packages, downloaded once into
# build/arm64: scripts/arm64-root); the same sources give the same bytes.
dist: deps frei0r win64 arm64 web
	@scripts/install-deps $(DEB_DEPS)
	@cmake --preset win32 -B $(BUILD) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target tavrin tavrin-host
	@scripts/make-dist $(BUILD) $(FREI0R) $(VERSION) $(LINUX_VERSION) dist $(ARM64)
	@scripts/make-dist-windows-x64 $(WIN64) $(LINUX_VERSION) dist
	@scripts/make-dist-web $(WEB) $(LINUX_VERSION) dist
	@scripts/make-deb $(FREI0R) $(LINUX_VERSION) dist
	@scripts/make-deb $(FREI0R) $(LINUX_VERSION) dist amd64 tavrin-obs
	@scripts/make-deb $(ARM64) $(LINUX_VERSION) dist arm64

# The Linux packages and the Linux tarball alone, with DEB_BUILD_DEPS only: tavrin.so's frei0r build
# (with the OBS module beside it), then dist/tavrin-LINUX_VERSION-linux-x86_64.tar.gz,
# dist/tavrin-frei0r_LINUX_VERSION_amd64.deb and dist/tavrin-obs_LINUX_VERSION_amd64.deb.
# Another Linux package joins as one line here.
deb:
	@scripts/install-deps --only $(DEB_BUILD_DEPS) $(OBS_BUILD_DEPS)
	@cmake --preset frei0r >/dev/null
	@cmake --build --preset frei0r -j $(JOBS) --target tavrin tavrin_mlt tavrin-obs
	@scripts/make-dist - $(FREI0R) - $(LINUX_VERSION) dist
	@scripts/make-deb $(FREI0R) $(LINUX_VERSION) dist
	@scripts/make-deb $(FREI0R) $(LINUX_VERSION) dist amd64 tavrin-obs

# tavrin.so and Kdenlive's description into this user's folders (make install-linux ARGS=--uninstall
# takes them out again); Shotcut's folder is a root's step: sudo scripts/install-linux --shotcut.
install-linux: frei0r
	@scripts/install-linux $(ARGS)

# The OBS Studio module into this user's OBS plug-in folder (make install-obs ARGS=--uninstall takes
# it out again).
install-obs: frei0r
	@scripts/install-obs $(ARGS)

# Kdenlive and a scratch copy of Shotcut under Xvfb, each with a fresh home: both load Tavrin's
# panel; a screenshot of each in build/frei0r/try-editors/shots.
try-editors: frei0r
	@scripts/install-deps $(EDITORS_DEPS)
	@python3 tests/editors_test.py desktop --plugin-dir $(FREI0R) --work $(FREI0R)/try-editors/work \
	    --shots $(FREI0R)/try-editors/shots

# What the frei0r host tests run beyond melt and FFmpeg: gst-launch-1.0 with GStreamer's frei0r
# wrapper (in -bad), PNG in and out, and ges-launch-1.0, the engine Pitivi renders with; -libav
# decodes the H.264 clip and encodes the FFV1 of the documents' GStreamer example.
GST_DEPS := gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad ges1.0-tools \
    gstreamer1.0-libav python3-gi gir1.2-gstreamer-1.0

# Every part runs even when an earlier one failed; the status is the first failure's. The browser
# test's playwright-core comes from tests/web's lockfile; it drives Debian's chromium.
test: build native native-tsan frei0r win64 arm64 web
	@scripts/install-deps $(GST_DEPS) $(EDITORS_DEPS) $(DEB_DEPS) $(OBS_DEPS)
	@npm ci --prefix tests/web --no-audit --no-fund --loglevel=error
	@status=0; ctest --preset win32 -j $(JOBS) || status=$$?; wineserver -k 2>/dev/null || true; \
	for preset in native native-tsan frei0r win64 arm64 web; do \
	    s=0; ctest --preset $$preset -j $(JOBS) || s=$$?; [ $$status -ne 0 ] || status=$$s; \
	done; wineserver -k 2>/dev/null || true; WINEPREFIX=$(CURDIR)/$(WIN64)/wineprefix wineserver -k 2>/dev/null || true; \
	exit $$status

# The fuzzer for as long as asked (make fuzz SECONDS=3600); what it finds stays in the build tree.
fuzz: native
	@tools/fuzz/run $(NATIVE)/native/fuzz_frame $(SECONDS) $(NATIVE)/fuzz-corpus tools/fuzz/corpus

# The frei0r parameter parser's fuzzer, likewise (make fuzz-frei0r SECONDS=3600).
fuzz-frei0r: native
	@tools/fuzz/run $(NATIVE)/native/fuzz_frei0r_params $(SECONDS) $(NATIVE)/fuzz-frei0r-corpus tools/fuzz/frei0r_corpus

# How much of the plug-in's code the seeds and the corpus grown so far reach.
fuzz-coverage: native
	@cmake --build --preset native -j $(JOBS) --target fuzz_frame_coverage
	@tools/fuzz/coverage $(NATIVE)/native/fuzz_frame_coverage $(NATIVE)/fuzz-corpus tools/fuzz/corpus

bench: build frei0r
	@scripts/install-deps g++ pkg-config python3 libopencv-dev ffmpeg gnuplot-nox bc frei0r-plugins $(OBS_DEPS)
	@tools/bench/run.py --build $(BUILD) --frei0r $(FREI0R) $(if $(BASELINE),--baseline $(BASELINE))

# Long streams through tavrin-host with its pool, and through FFmpeg's frei0r route with tavrin.so:
# handles, threads and memory must stay flat.
soak: build frei0r
	@status=0; scripts/soak $(BUILD) $(FREI0R) || status=$$?; wineserver -k 2>/dev/null || true; exit $$status

clean:
	rm -rf build
