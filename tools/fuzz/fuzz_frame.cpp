// The fuzzer's stand-in host. One input is one round of what a host may hand the plug-in: a frame
// (geometry, contents, alignment), eleven track and five check values, values outside every
// declared range included, a settings status, an executor, a thread index and count, and the
// caller's MXCSR. The round runs OnSettingsChanged, ProcessFrame and every worker directly, and
// aborts when
//  - a sanitizer reports: ASan sees the guard words around each image, the padding beyond `width`
//    in every row and the rows a call has no business with as poisoned;
//  - anything outside the rows a call owns changed;
//  - for controls inside their ranges, a result differs from the reference models;
//  - whatever the controls, a channel that is not filtered is not a bit-for-bit copy, a worker for
//    one channel group disagrees with its all-channel twin on the group it filters, or the
//    caller's MXCSR is not as it was.
#include <sanitizer/asan_interface.h>
#include <xmmintrin.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "boundaries/editor/process_frame.h"
#include "boundaries/editor/workers.h"
#include "shared/controls.h"
#include "boundaries/editor/settings_handler.h"
#include "tests/reference.h"
#include "tests/test_frames.h"
#include "tests/test_window.h"

#define FUZZ_NAME "fuzz_frame"
#include "tools/fuzz/require.h"

namespace {

// ---- The input ---------------------------------------------------------------------------------

// Bytes are taken from the front; an input that runs out reads zeros, so every input is a round.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : next_(data), end_(data + size) {}
    uint8_t Byte() { return next_ < end_ ? *next_++ : 0; }
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= uint32_t{Byte()} << (8 * i);
        return w;
    }

private:
    const uint8_t* next_;
    const uint8_t* end_;
};

constexpr int32_t MAX_SIDE = 64;
constexpr uint32_t DEFAULT_MXCSR = 0x1F80;  // every exception masked, rounding to nearest
constexpr uint32_t MXCSR_FLAGS = 0x3F;       // the exception flags, which a call may raise

struct Round {
    int32_t width, height, stride;
    int32_t shift;  // words between the guard and the image: no alignment is promised
    uint32_t seed;
    int32_t extreme_percent;
    int32_t tracks[TRACK_COUNT];
    int32_t checks[CHECK_COUNT];
    int32_t status;
    int32_t executor_threads;  // 0: the host offers no executor
    int32_t index, count;      // of the direct worker calls
    uint32_t mxcsr;
};

// A track value: mostly inside the declared range, otherwise one of the values a damaged record or
// a careless host may hold.
int32_t TrackValue(Reader& in, int32_t track) {
    const int32_t lo = TRACK_MIN[track], hi = TRACK_MAX[track];
    const uint8_t kind = in.Byte();
    if (kind < 200) {
        const uint32_t r = in.Byte() | uint32_t{in.Byte()} << 8;
        return lo + static_cast<int32_t>(r % static_cast<uint32_t>(hi - lo + 1));
    }
    const int32_t unusual[] = {lo - 1, hi + 1, 0, -1, INT_MIN, INT_MAX, -32768, 32767, -32769, 32768, 65536, -65536};
    const uint32_t pick = kind - 200u;
    return pick < std::size(unusual) ? unusual[pick] : static_cast<int32_t>(in.Word());
}

Round Decode(const uint8_t* data, size_t size) {
    Reader in(data, size);
    Round r;
    r.width = in.Byte() % (MAX_SIDE + 1);
    r.height = in.Byte() % (MAX_SIDE + 1);
    r.stride = r.width - 2 + in.Byte() % (3 * r.width + 3);  // from below the width to 4x the width
    r.shift = in.Byte() % 8;
    r.seed = in.Word();
    r.extreme_percent = in.Byte() % 101;
    for (int32_t i = 0; i < TRACK_COUNT; ++i) r.tracks[i] = TrackValue(in, i);
    for (int32_t i = 0; i < CHECK_COUNT; ++i) {
        const uint8_t kind = in.Byte() % 4;
        r.checks[i] = kind == 0 ? 0 : kind == 3 ? static_cast<int32_t>(in.Word()) : 1;
    }
    const uint8_t status = in.Byte();
    const int32_t other_statuses[] = {TRACK_CHANGED_STATUS + 11, 0x30005, TRACK_CHANGED_STATUS - 1, 0, -1, INT_MIN};
    r.status = status <= TRACK_PRESET                       ? TRACK_CHANGED_STATUS + status
               : status - 11u < std::size(other_statuses) ? other_statuses[status - 11]
                                                            : static_cast<int32_t>(in.Word());
    const uint8_t executor = in.Byte();
    r.executor_threads = executor % 71;
    r.count = in.Byte() % 80 - 4;
    r.index = in.Byte() % 84 - 4;
    const uint8_t fp = in.Byte();
    r.mxcsr = (DEFAULT_MXCSR & ~0x6000u) | (fp & 3u) << 13 | (fp & 4u ? 0x8000u : 0) | (fp & 8u ? 0x40u : 0);
    return r;
}

// ---- Images with poisoned surroundings ---------------------------------------------------------

constexpr size_t GUARD_WORDS = 64;

// An image in the host's layout inside a larger block of random words. Expose() leaves only words
// 0..3*width-1 of the given rows addressable: the guard words, the padding of every row and all
// other rows are poisoned. (ASan works in 8-byte granules and can only poison the end of one, so
// up to three words before a row that does not start on a granule stay addressable.)
class GuardedImage {
public:
    GuardedImage(const Round& r, std::mt19937& rng, int32_t extreme_percent)
        : width_(r.width), height_(r.height), row_words_(3 * size_t(std::max(r.stride, r.width))),
          begin_(GUARD_WORDS + size_t(r.shift)),
          block_(2 * GUARD_WORDS + size_t(r.shift) + row_words_ * size_t(r.height)) {
        FillRandom(block_.data(), block_.size(), rng, extreme_percent);
    }
    ~GuardedImage() { Unpoison(); }
    GuardedImage(const GuardedImage&) = delete;
    GuardedImage& operator=(const GuardedImage&) = delete;

    YcPixel* pixels() { return reinterpret_cast<YcPixel*>(block_.data() + begin_); }
    const int16_t* image() const { return block_.data() + begin_; }
    // Both need Unpoison() first.
    const std::vector<int16_t>& block() const { return block_; }
    std::vector<int16_t> ImageWords() const {
        return std::vector<int16_t>(image(), image() + row_words_ * size_t(height_));
    }
    void Restore(const std::vector<int16_t>& words) { block_ = words; }

    void Expose(int32_t first, int32_t end) {
        ASAN_POISON_MEMORY_REGION(block_.data(), block_.size() * sizeof(int16_t));
        for (int32_t y = std::max(first, 0); y < std::min(end, height_); ++y)
            ASAN_UNPOISON_MEMORY_REGION(block_.data() + begin_ + size_t(y) * row_words_, 6 * size_t(width_));
    }
    void Unpoison() { ASAN_UNPOISON_MEMORY_REGION(block_.data(), block_.size() * sizeof(int16_t)); }

    // Where word `i` of the block lies: its row and word within the row, or row -1 for a guard
    // word or padding.
    void Locate(size_t i, int32_t* row, size_t* word) const {
        *row = -1;
        if (i < begin_ || i >= begin_ + row_words_ * size_t(height_)) return;
        const size_t at = i - begin_;
        *word = at % row_words_;
        if (*word < 3 * size_t(width_)) *row = static_cast<int32_t>(at / row_words_);
    }

private:
    int32_t width_, height_;
    size_t row_words_, begin_;
    std::vector<int16_t> block_;
};

// What a call may have changed: words 0..L-1 of rows first..end-1, and of those only the channels
// `known` says are predictable, which must equal `expected` (an image of the same layout). Every
// other word of the block must be as `before` had it.
void RequireBlock(const char* what, const GuardedImage& image, const std::vector<int16_t>& before, int32_t first,
                  int32_t end, const int16_t* expected, const bool known[3]) {
    const std::vector<int16_t>& after = image.block();
    const int16_t* base = image.image();
    for (size_t i = 0; i < after.size(); ++i) {
        int32_t row;
        size_t word;
        image.Locate(i, &row, &word);
        if (row >= first && row < end) {
            if (!known[word % 3]) continue;
            const size_t at = static_cast<size_t>(after.data() + i - base);
            REQUIRE(after[i] == expected[at], "%s: row %d word %zu is %d, expected %d", what, row, word, after[i],
                    expected[at]);
        } else {
            REQUIRE(after[i] == before[i], "%s: block word %zu (row %d) changed from %d to %d", what, i, row, before[i],
                    after[i]);
        }
    }
}

// ---- The models --------------------------------------------------------------------------------

bool KernelInRange(const int32_t* tracks) {
    for (int32_t i = 0; i < KERNEL_TRACKS; ++i)
        if (tracks[i] < TRACK_MIN[i] || tracks[i] > TRACK_MAX[i]) return false;
    return true;
}

// The plug-in's answer to a preset number outside the table is the nearest row.
int32_t ModelPresetRow(int32_t p) { return p < 0 ? 0 : p > 13 ? 13 : p; }

void ModelPresetCopy(int32_t* tracks) {
    const int32_t* row = PresetTable[ModelPresetRow(tracks[TRACK_PRESET])];
    std::copy(row, row + 10, tracks);
}

// The sum of nine arbitrary 32-bit values, capped at the divisor's maximum.
void ModelAutoDivisor(int32_t* tracks) {
    int64_t sum = 0;
    for (int32_t i = 0; i < 9; ++i) sum += tracks[i];
    tracks[TRACK_DIVISOR] = static_cast<int32_t>(sum < 1 ? 1 : std::min<int64_t>(sum, 2560));
}

std::string ModelSettingsChange(int32_t* tracks, int32_t* checks, int32_t status) {
    if (status == TRACK_CHANGED_STATUS + 9) {
        checks[CHECK_AUTO_DIVISOR] = checks[CHECK_USE_PRESET] = 0;
    } else if (status >= TRACK_CHANGED_STATUS && status <= TRACK_CHANGED_STATUS + 8) {
        checks[CHECK_USE_PRESET] = 0;
    } else if (status == TRACK_CHANGED_STATUS + 10) {
        checks[CHECK_USE_PRESET] = 1;
    }
    if (checks[CHECK_AUTO_DIVISOR]) ModelAutoDivisor(tracks);
    if (!checks[CHECK_USE_PRESET]) return "Tavrin";
    ModelPresetCopy(tracks);
    return std::string("Tavrin #preset ") + PresetNames[ModelPresetRow(tracks[TRACK_PRESET])];
}

struct Band {
    int32_t first, end;
};

Band ModelRowBand(int32_t index, int32_t count, int32_t height) {
    const int32_t n = std::min(count, height);
    if (index < 0 || index >= n) return {0, 0};
    return {static_cast<int32_t>(int64_t{index} * height / n), static_cast<int32_t>(int64_t{index + 1} * height / n)};
}

bool ModelFilterable(const Round& r, int32_t divisor) {
    return r.width >= 3 && r.height >= 3 && divisor >= 1 && r.stride >= r.width;
}

// The reference image for `rule` with every channel filtered; channels a worker copies are then
// compared with the source instead.
std::vector<int16_t> Reference(const Round& r, const GuardedImage& source, const int32_t* tracks, Rule rule) {
    std::vector<int16_t> out = source.ImageWords();
    ReferenceFilter(reinterpret_cast<const YcPixel*>(source.image()), r.width, r.height, r.stride, tracks, true, true,
                    rule, reinterpret_cast<YcPixel*>(out.data()));
    return out;
}

// Channel c of `filtered` where the worker filters it, of `source` where it copies.
std::vector<int16_t> Mix(const std::vector<int16_t>& filtered, const std::vector<int16_t>& source, bool filter_y,
                         bool filter_cbcr) {
    std::vector<int16_t> out(filtered);
    for (size_t i = 0; i < out.size(); ++i)
        if (!(i % 3 == 0 ? filter_y : filter_cbcr)) out[i] = source[i];
    return out;
}

// ---- The host's side ---------------------------------------------------------------------------

int32_t g_executor_threads = 1;
int32_t g_executor_calls = 0;
uint32_t g_executor_seed = 0;
int32_t g_refreshes = 0;
FilterTable* g_refreshed = nullptr;

int32_t HOST_CDECL ShuffledExecutor(ThreadWorker worker, FilterTable* live, ProcInfo* frame) {
    ++g_executor_calls;
    RunShuffled(worker, g_executor_threads, live, frame, g_executor_seed);
    return 0;
}

int32_t HOST_CDECL CountRefresh(FilterTable* live) {
    ++g_refreshes;
    g_refreshed = live;
    return 0;
}

struct Host {
    int32_t tracks[TRACK_COUNT];
    int32_t checks[CHECK_COUNT];
    HostFunctions functions{};
    FilterTable live{};
    TestWindow window;
    ProcInfo frame{};

    Host(const Round& r, GuardedImage& current, GuardedImage& scratch) {
        std::copy(r.tracks, r.tracks + TRACK_COUNT, tracks);
        std::copy(r.checks, r.checks + CHECK_COUNT, checks);
        functions.refresh_window = CountRefresh;
        functions.run_threaded = r.executor_threads ? ShuffledExecutor : nullptr;
        live.track_values = tracks;
        live.check_values = checks;
        live.host = &functions;
        live.window = window.handle();
        frame.current = current.pixels();
        frame.scratch = scratch.pixels();
        frame.width = r.width;
        frame.height = r.height;
        frame.stride = r.stride;
    }
};

// Runs `call` with the caller's MXCSR as the round sets it, and requires it unchanged afterwards but
// for exception flags.
template <typename Call>
void WithCallerMxcsr(const Round& r, const char* what, Call call) {
    _mm_setcsr(r.mxcsr);
    call();
    const uint32_t after = _mm_getcsr();
    _mm_setcsr(DEFAULT_MXCSR);
    REQUIRE((after & ~MXCSR_FLAGS) == (r.mxcsr & ~MXCSR_FLAGS), "%s: MXCSR %#x became %#x", what, r.mxcsr, after);
}

void CheckSettingsChange(const Round& r, Host& host) {
    int32_t tracks[TRACK_COUNT], checks[CHECK_COUNT];
    std::copy(host.tracks, host.tracks + TRACK_COUNT, tracks);
    std::copy(host.checks, host.checks + CHECK_COUNT, checks);
    const std::string caption = ModelSettingsChange(tracks, checks, r.status);

    g_refreshes = 0;
    g_refreshed = nullptr;
    int32_t result = 0;
    WithCallerMxcsr(r, "OnSettingsChanged", [&] { result = OnSettingsChanged(&host.live, r.status); });
    REQUIRE(result == 1, "OnSettingsChanged returned %d", result);
    REQUIRE(g_refreshes == 1 && g_refreshed == &host.live, "refresh_window called %d times", g_refreshes);
    REQUIRE(host.window.CaptionsSet() == 1, "the caption was set %d times", host.window.CaptionsSet());
    REQUIRE(host.window.Caption() == caption, "caption \"%s\", expected \"%s\"", host.window.Caption().c_str(),
            caption.c_str());
    REQUIRE(std::equal(tracks, tracks + TRACK_COUNT, host.tracks), "OnSettingsChanged: tracks differ from the model");
    REQUIRE(std::equal(checks, checks + CHECK_COUNT, host.checks), "OnSettingsChanged: checks differ from the model");
}

void CheckProcessFrame(const Round& r, Host& host, GuardedImage& current, GuardedImage& scratch) {
    const int32_t* checks = host.checks;
    const bool filter_y = checks[CHECK_APPLY_Y] != 0, filter_cbcr = checks[CHECK_APPLY_CBCR] != 0;
    int32_t settled[TRACK_COUNT];
    std::copy(host.tracks, host.tracks + TRACK_COUNT, settled);
    if (filter_y || filter_cbcr) {
        if (checks[CHECK_USE_PRESET])
            ModelPresetCopy(settled);
        else if (checks[CHECK_AUTO_DIVISOR])
            ModelAutoDivisor(settled);
    }
    const bool filtered = (filter_y || filter_cbcr) && ModelFilterable(r, settled[TRACK_DIVISOR]);
    const Rule rule = checks[CHECK_VECTOR_RULE] && __builtin_cpu_supports("sse2") ? Rule::Vector : Rule::Integer;

    current.Unpoison();
    scratch.Unpoison();
    const std::vector<int16_t> source = current.block(), target = scratch.block();
    const int32_t checks_before[CHECK_COUNT] = {checks[0], checks[1], checks[2], checks[3], checks[4]};
    const int32_t exposed = filtered ? r.height : 0;
    current.Expose(0, exposed);
    scratch.Expose(0, exposed);
    g_executor_threads = r.executor_threads;
    g_executor_seed = r.seed;
    g_executor_calls = 0;
    int32_t result = 0;
    WithCallerMxcsr(r, "ProcessFrame", [&] { result = ProcessFrame(&host.live, &host.frame); });
    current.Unpoison();
    scratch.Unpoison();

    REQUIRE(result == 1, "ProcessFrame returned %d", result);
    REQUIRE(std::equal(settled, settled + TRACK_COUNT, host.tracks), "ProcessFrame: the settled tracks differ");
    REQUIRE(std::equal(checks_before, checks_before + CHECK_COUNT, checks), "ProcessFrame wrote a check");
    REQUIRE(g_executor_calls == (filtered && r.executor_threads ? 1 : 0), "the executor ran %d times", g_executor_calls);
    const bool exchanged = host.frame.current == scratch.pixels() && host.frame.scratch == current.pixels();
    const bool kept = host.frame.current == current.pixels() && host.frame.scratch == scratch.pixels();
    REQUIRE(filtered ? exchanged : kept, "ProcessFrame: current and scratch %s", filtered ? "kept" : "exchanged");

    const bool all[3] = {true, true, true};
    RequireBlock("ProcessFrame, the source image", current, source, 0, 0, nullptr, all);
    if (!filtered) {
        RequireBlock("ProcessFrame, an unfiltered frame", scratch, target, 0, 0, nullptr, all);
        return;
    }
    const bool known[3] = {!filter_y || KernelInRange(settled), !filter_cbcr || KernelInRange(settled),
                           !filter_cbcr || KernelInRange(settled)};
    const std::vector<int16_t> source_image = current.ImageWords();
    const std::vector<int16_t> expected = Mix(KernelInRange(settled) ? Reference(r, current, settled, rule) : source_image,
                                              source_image, filter_y, filter_cbcr);
    RequireBlock("ProcessFrame, the filtered image", scratch, target, 0, r.height, expected.data(), known);
}

// The nine workers called directly, the masked ones with each setting of the two channel checks;
// the wide twins where the processor has their width, after the SSE2 workers, so that where the
// kernel is out of range they must store what FilterAllSse2 stored.
struct DirectCall {
    const char* name;
    ThreadWorker worker;
    Rule rule;
    bool filter_y, filter_cbcr;  // which words it computes; the rest are copied
    bool apply_y, apply_cbcr;    // the channel checks it is handed
    int32_t bits;                // the vector width it needs beyond SSE2's 128 bits, or 0
};

const DirectCall DIRECT_CALLS[] = {
    {"FilterAllScalar", FilterAllScalar, Rule::Integer, true, true, true, true, 0},
    {"FilterLumaScalar", FilterLumaScalar, Rule::Integer, true, false, true, false, 0},
    {"FilterChromaScalar", FilterChromaScalar, Rule::Integer, false, true, false, true, 0},
    {"FilterAllSse2", FilterAllSse2, Rule::Vector, true, true, true, true, 0},
    {"FilterMaskedSse2, Y", FilterMaskedSse2, Rule::Vector, true, false, true, false, 0},
    {"FilterMaskedSse2, Cb/Cr", FilterMaskedSse2, Rule::Vector, false, true, false, true, 0},
    {"FilterMaskedSse2, both checks on", FilterMaskedSse2, Rule::Vector, false, false, true, true, 0},
    {"FilterMaskedSse2, both checks off", FilterMaskedSse2, Rule::Vector, true, true, false, false, 0},
    {"FilterAllAvx2", FilterAllAvx2, Rule::Vector, true, true, true, true, 256},
    {"FilterMaskedAvx2, Y", FilterMaskedAvx2, Rule::Vector, true, false, true, false, 256},
    {"FilterMaskedAvx2, Cb/Cr", FilterMaskedAvx2, Rule::Vector, false, true, false, true, 256},
    {"FilterMaskedAvx2, both checks on", FilterMaskedAvx2, Rule::Vector, false, false, true, true, 256},
    {"FilterMaskedAvx2, both checks off", FilterMaskedAvx2, Rule::Vector, true, true, false, false, 256},
    {"FilterAllAvx512", FilterAllAvx512, Rule::Vector, true, true, true, true, 512},
    {"FilterMaskedAvx512, Y", FilterMaskedAvx512, Rule::Vector, true, false, true, false, 512},
    {"FilterMaskedAvx512, Cb/Cr", FilterMaskedAvx512, Rule::Vector, false, true, false, true, 512},
    {"FilterMaskedAvx512, both checks on", FilterMaskedAvx512, Rule::Vector, false, false, true, true, 512},
    {"FilterMaskedAvx512, both checks off", FilterMaskedAvx512, Rule::Vector, true, true, false, false, 512},
};

// Whether the processor and the system run a width, by the compiler's runtime: the subsets each
// wide object is built for.
bool Runs(int32_t bits) {
    if (bits == 256) return __builtin_cpu_supports("avx2");
    if (bits == 512)
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl");
    return true;
}

void CheckDirectCalls(const Round& r, GuardedImage& current, GuardedImage& scratch) {
    current.Unpoison();
    scratch.Unpoison();
    const std::vector<int16_t> source = current.block(), target = scratch.block();
    const std::vector<int16_t> source_image = current.ImageWords();
    const bool in_range = KernelInRange(r.tracks);
    const Band band = ModelFilterable(r, r.tracks[TRACK_DIVISOR]) ? ModelRowBand(r.index, r.count, r.height) : Band{0, 0};
    const bool any_rows = band.first < band.end;

    // Per rule, the words its workers must compute: the reference inside the ranges; outside them
    // whatever that rule's all-channel worker computed, which the table runs first.
    std::vector<int16_t> computed[2];
    for (const DirectCall& call : DIRECT_CALLS) {
        if (!Runs(call.bits)) continue;
        Host host(r, current, scratch);
        // A check counts as on whatever its non-zero value: hand over the round's own where it has one.
        host.checks[CHECK_APPLY_Y] = call.apply_y ? (r.checks[CHECK_APPLY_Y] ? r.checks[CHECK_APPLY_Y] : 1) : 0;
        host.checks[CHECK_APPLY_CBCR] =
            call.apply_cbcr ? (r.checks[CHECK_APPLY_CBCR] ? r.checks[CHECK_APPLY_CBCR] : 1) : 0;
        scratch.Restore(target);
        // A band reads its own rows and the one above and below, and writes only its own.
        current.Expose(band.first - 1, any_rows ? band.end + 1 : 0);
        scratch.Expose(band.first, band.end);
        WithCallerMxcsr(r, call.name, [&] { call.worker(r.index, r.count, &host.live, &host.frame); });
        current.Unpoison();
        scratch.Unpoison();

        const bool all[3] = {true, true, true};
        RequireBlock(call.name, current, source, 0, 0, nullptr, all);
        std::vector<int16_t>& rule_words = computed[call.rule == Rule::Vector];
        if (rule_words.empty() && in_range && any_rows) rule_words = Reference(r, current, r.tracks, call.rule);
        const bool predictable = !rule_words.empty();
        const std::vector<int16_t> expected =
            Mix(predictable ? rule_words : source_image, source_image, call.filter_y, call.filter_cbcr);
        const bool known[3] = {!call.filter_y || predictable, !call.filter_cbcr || predictable,
                               !call.filter_cbcr || predictable};
        RequireBlock(call.name, scratch, target, band.first, band.end, expected.data(), known);
        if (!predictable && any_rows && call.filter_y && call.filter_cbcr) rule_words = scratch.ImageWords();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Round r = Decode(data, size);
    std::mt19937 rng(r.seed);
    GuardedImage current(r, rng, r.extreme_percent), scratch(r, rng, 0);

    Host host(r, current, scratch);
    CheckSettingsChange(r, host);
    CheckProcessFrame(r, host, current, scratch);
    CheckDirectCalls(r, current, scratch);
    return 0;
}
