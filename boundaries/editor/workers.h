// The nine workers as the editor's host runs them: ThreadWorkers that filter the RowBand of their
// thread index from `current` into `scratch`, each the core's worker of the same place on the
// live record's tracks and checks as they stand (ProcessFrame has settled them).
#pragma once

#include <array>

#include "boundaries/editor/host_api.h"
#include "core/workers.h"

// The editor's worker of each place of the core's choice (null where the build holds none).
extern const std::array<ThreadWorker, WORKER_PLACES> EDITOR_WORKERS;

// By name, for the tests that run each worker through its own entry point. The AVX-512 pair is no
// part of the 32-bit DLL (WIDEST_WORKERS); its tests link it from workers_avx512.cpp.
extern const ThreadWorker FilterAllScalar, FilterLumaScalar, FilterChromaScalar;
extern const ThreadWorker FilterAllSse2, FilterMaskedSse2;
extern const ThreadWorker FilterAllAvx2, FilterMaskedAvx2, FilterAllAvx512, FilterMaskedAvx512;

// The editor's form of the core's worker `Worker`: the live record read into the kernel and the
// frame view, the band of this thread index. Built, like the rest of the editor's boundary, for
// processors without SSE2; the vector workers it calls realign the stack themselves.
template <BandWorker Worker>
void HOST_CDECL EditorWorker(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame) {
    const SettledKernel kernel = KernelOfControls(live->track_values, live->check_values);
    const FrameView view{frame->current, frame->scratch, frame->width, frame->height, frame->stride};
    Worker(kernel, view, MakeRowBand(index, count, frame->height));
}
