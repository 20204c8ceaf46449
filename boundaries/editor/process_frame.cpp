// ProcessFrame: settle the kernel into the live tracks, choose a worker, run it over the frame's
// row bands on the host's executor, and hand the filtered image back as `current`.
#if defined(__i386__) && (defined(__SSE__) || defined(__SSE2__))
#error "the per-frame entry must run on processors without SSE2: build it with -mno-sse -mno-sse2"
#endif

#include "boundaries/editor/process_frame.h"

#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <stdlib.h>
#endif

#include "core/cpu_features.h"
#include "core/row_band.h"
#include "boundaries/editor/workers.h"
#include "shared/controls.h"

namespace {

enum VectorPath { INTEGER_PATH, SSE2_PATH, AVX2_PATH, AVX512_PATH, PATH_COUNT };

// Indexed by [path][Y check on][Cb/Cr check on]. The masked workers read the channel checks
// themselves, so each serves both single-group cases. The 32-bit build has no AVX-512 row, which
// ChooseWorker never reaches there (WIDEST_WORKERS).
const ThreadWorker WORKERS[PATH_COUNT][2][2] = {
    {{nullptr, FilterChromaScalar}, {FilterLumaScalar, FilterAllScalar}},
    {{nullptr, FilterMaskedSse2}, {FilterMaskedSse2, FilterAllSse2}},
    {{nullptr, FilterMaskedAvx2}, {FilterMaskedAvx2, FilterAllAvx2}},
#if !defined(__i386__)
    {{nullptr, FilterMaskedAvx512}, {FilterMaskedAvx512, FilterAllAvx512}},
#endif
};

// The vector path of each wide answer, in the order of WideIsa.
constexpr VectorPath WIDE_PATHS[] = {SSE2_PATH, AVX2_PATH, AVX512_PATH};

// The cap TAVRIN_MAX_ISA sets: sse2 holds the vector rule to 128 bits, avx2 to 256; any other
// value, or none, sets no cap. Read from the process environment itself on Windows, where the C
// runtime's copy would miss a change the host made after start-up.
struct MaxIsa {
    const char* value;
    WideIsa cap;
};
constexpr MaxIsa MAX_ISAS[] = {{"sse2", WideIsa::NONE}, {"avx2", WideIsa::AVX2}};
constexpr char MAX_ISA_NAME[] = "TAVRIN_MAX_ISA";
constexpr size_t MAX_ISA_LENGTH = 4;  // of every value in MAX_ISAS

WideIsa VectorWidthCap() {
    char value[MAX_ISA_LENGTH + 1];
#if defined(_WIN32)
    // A longer value does not fit and returns its size, which is no length of a cap.
    const DWORD length = GetEnvironmentVariableA(MAX_ISA_NAME, value, sizeof value);
    if (length != MAX_ISA_LENGTH) return WideIsa::AVX512;
#else
    const char* set = getenv(MAX_ISA_NAME);
    if (set == nullptr || strlen(set) != MAX_ISA_LENGTH) return WideIsa::AVX512;
    memcpy(value, set, sizeof value);
#endif
    for (const MaxIsa& m : MAX_ISAS)
        if (memcmp(value, m.value, MAX_ISA_LENGTH) == 0) return m.cap;
    return WideIsa::AVX512;
}

}  // namespace

WideIsa ChosenWideIsa(WidePathFunction wide_isa) {
    const WideIsa cap = VectorWidthCap();
    if (cap == WideIsa::NONE) return WideIsa::NONE;
    const WideIsa answer = wide_isa();
    return answer < cap ? answer : cap;
}

ThreadWorker ChooseWorker(const int32_t* check_values, FeatureWordFunction feature_word, WidePathFunction wide_isa) {
    const bool y = check_values[CHECK_APPLY_Y] != 0, cbcr = check_values[CHECK_APPLY_CBCR] != 0;
    if (!y && !cbcr) return nullptr;
    // The feature word and the environment are asked only when the box is on, and afresh for every
    // frame; the wide path only once the SSE2 path is taken, so no cap reaches the integer rule.
    if (check_values[CHECK_SSE2] == 0 || (feature_word() & FEATURE_SSE2) == 0) return WORKERS[INTEGER_PATH][y][cbcr];
    const WideIsa chosen = ChosenWideIsa(wide_isa);
    return WORKERS[WIDE_PATHS[static_cast<int>(chosen < WIDEST_WORKERS ? chosen : WIDEST_WORKERS)]][y][cbcr];
}

int32_t HOST_CDECL RunSingleThreaded(ThreadWorker worker, FilterTable* live, ProcInfo* frame) {
    worker(0, 1, live, frame);
    return 1;
}

int32_t HOST_CDECL ProcessFrame(FilterTable* live, ProcInfo* frame) {
    const int32_t* checks = live->check_values;
    int32_t* tracks = live->track_values;
    if (!checks[CHECK_APPLY_Y] && !checks[CHECK_APPLY_CBCR]) return 1;

    if (checks[CHECK_USE_PRESET])
        CopyPreset(tracks);
    else if (checks[CHECK_AUTO_DIVISOR])
        ApplyAutoDivisor(tracks);

    // No worker would write this frame, so exchanging the buffers would hand the host an unwritten
    // image; the frame stays as the host gave it.
    if (!FrameIsFilterable(frame, tracks[TRACK_DIVISOR])) return 1;

    const RunThreadedService run = live->host->run_threaded ? live->host->run_threaded : RunSingleThreaded;
    run(ChooseWorker(checks, CpuFeatureFlags, CpuUsableWideIsaKept), live, frame);

    YcPixel* const filtered = frame->scratch;
    frame->scratch = frame->current;
    frame->current = filtered;
    return 1;
}
