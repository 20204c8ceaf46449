// The per-frame entry, the executor used when the host offers none, and the worker choice.
#pragma once

#include "records/host_api.h"

typedef uint32_t (*FeatureWordFunction)(void);

// The worker for the channel checks; null when both channel checks are off. `feature_word` is
// called only when the SSE2 check is on, so a test can hand it a word without SSE2.
ThreadWorker ChooseWorker(const int32_t* check_values, FeatureWordFunction feature_word);

int32_t HOST_CDECL ProcessFrame(FilterTable* live, ProcInfo* frame);
int32_t HOST_CDECL RunSingleThreaded(ThreadWorker worker, FilterTable* live, ProcInfo* frame);
