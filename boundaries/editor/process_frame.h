// The per-frame entry, the executor used when the host offers none, and the worker choice.
#pragma once

#include "boundaries/editor/host_api.h"
#include "core/workers.h"

// The editor's worker for the live checks: the core's choice (WorkerIndex) on the kernel the
// checks ask for; null when both channel checks are off. ProcessFrame hands in CpuFeatureFlags,
// asked on every frame, and CpuUsableWideIsaKept.
ThreadWorker ChooseWorker(const int32_t* check_values, FeatureWordFunction feature_word, WidePathFunction wide_isa);

int32_t HOST_CDECL ProcessFrame(FilterTable* live, ProcInfo* frame);
int32_t HOST_CDECL RunSingleThreaded(ThreadWorker worker, FilterTable* live, ProcInfo* frame);
