// The per-frame entry, the executor used when the host offers none, and the worker choice.
#pragma once

#include "records/host_api.h"

typedef uint32_t (*FeatureWordFunction)(void);
typedef bool (*WidePathFunction)(void);

// The worker for the channel checks; null when both channel checks are off. `feature_word` is
// called only when the SSE2 check is on, and `avx2_usable` only when the SSE2 path is taken and
// TAVRIN_MAX_ISA does not cap it at SSE2, so that a test can hand in either answer of each.
// ProcessFrame hands in CpuFeatureFlags, asked on every frame, and CpuHasUsableAvx2Kept.
ThreadWorker ChooseWorker(const int32_t* check_values, FeatureWordFunction feature_word, WidePathFunction avx2_usable);

// Whether this frame's vector code may take its AVX2 twins: TAVRIN_MAX_ISA, read afresh on every
// call, does not cap the width at SSE2, and then `avx2_usable` says yes. The one rule for every
// twin, the workers' and the frei0r adapter's mapping rows alike.
bool WideTwinsChosen(WidePathFunction avx2_usable);

int32_t HOST_CDECL ProcessFrame(FilterTable* live, ProcInfo* frame);
int32_t HOST_CDECL RunSingleThreaded(ThreadWorker worker, FilterTable* live, ProcInfo* frame);
