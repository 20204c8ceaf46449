// ProcessFrame: settle the kernel into the live tracks, choose a worker, run it over the frame's
// row bands on the host's executor, and hand the filtered image back as `current`.
#if defined(__i386__) && (defined(__SSE__) || defined(__SSE2__))
#error "the per-frame entry must run on processors without SSE2: build it with -mno-sse -mno-sse2"
#endif

#include "boundaries/editor/process_frame.h"

#include "boundaries/editor/workers.h"
#include "core/kernel.h"

ThreadWorker ChooseWorker(const int32_t* check_values, FeatureWordFunction feature_word, WidePathFunction wide_isa) {
    // Only the checks decide: the tracks play no part in the choice.
    const int32_t no_tracks[TRACK_COUNT] = {};
    const int32_t place = WorkerIndex(KernelOfControls(no_tracks, check_values), feature_word, wide_isa);
    return place == NO_WORKER ? nullptr : EDITOR_WORKERS[place];
}

int32_t HOST_CDECL RunSingleThreaded(ThreadWorker worker, FilterTable* live, ProcInfo* frame) {
    worker(0, 1, live, frame);
    return 1;
}

int32_t HOST_CDECL ProcessFrame(FilterTable* live, ProcInfo* frame) {
    const int32_t* checks = live->check_values;
    if (!checks[CHECK_APPLY_Y] && !checks[CHECK_APPLY_CBCR]) return 1;

    const SettledKernel kernel = SettleControls(live->track_values, checks);

    // No worker would write this frame, so exchanging the buffers would hand the host an unwritten
    // image; the frame stays as the host gave it.
    const FrameView view{frame->current, frame->scratch, frame->width, frame->height, frame->stride};
    if (!FrameIsFilterable(view, kernel.divisor)) return 1;

    const RunThreadedService run = live->host->run_threaded ? live->host->run_threaded : RunSingleThreaded;
    run(ChooseWorker(checks, CpuFeatureFlags, CpuUsableWideIsaKept), live, frame);

    YcPixel* const filtered = frame->scratch;
    frame->scratch = frame->current;
    frame->current = filtered;
    return 1;
}
