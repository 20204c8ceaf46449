// ProcessFrame: settle the kernel into the live tracks, choose a worker, run it over the frame's
// row bands on the host's executor, and hand the filtered image back as `current`.
#if defined(__i386__) && (defined(__SSE__) || defined(__SSE2__))
#error "the per-frame entry must run on processors without SSE2: build it with -mno-sse -mno-sse2"
#endif

#include "filter/process_frame.h"

#include "filter/cpu_features.h"
#include "filter/row_band.h"
#include "filter/workers.h"
#include "settings/controls.h"

namespace {

// Indexed by [SSE2 path][Y check on][Cb/Cr check on]. The masked SSE2 worker reads the channel
// checks itself, so it serves both single-group cases.
const ThreadWorker WORKERS[2][2][2] = {
    {{nullptr, FilterChromaScalar}, {FilterLumaScalar, FilterAllScalar}},
    {{nullptr, FilterMaskedSse2}, {FilterMaskedSse2, FilterAllSse2}},
};

}  // namespace

ThreadWorker ChooseWorker(const int32_t* check_values, FeatureWordFunction feature_word) {
    const bool y = check_values[CHECK_APPLY_Y] != 0, cbcr = check_values[CHECK_APPLY_CBCR] != 0;
    if (!y && !cbcr) return nullptr;
    // The processor is asked only when the box is on, and afresh for every frame.
    const bool sse2 = check_values[CHECK_SSE2] != 0 && (feature_word() & FEATURE_SSE2) != 0;
    return WORKERS[sse2][y][cbcr];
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
    run(ChooseWorker(checks, CpuFeatureFlags), live, frame);

    YcPixel* const filtered = frame->scratch;
    frame->scratch = frame->current;
    frame->current = filtered;
    return 1;
}
