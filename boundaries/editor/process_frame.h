// The per-frame entry, the executor used when the host offers none, and the worker choice.
#pragma once

#include "boundaries/editor/host_api.h"

#include "core/cpu_features.h"

// The widest workers a build holds. The 32-bit editor's plug-in has no AVX-512 twins: with eight
// vector registers they keep spilling, and under the stand-in host they were no faster than the
// AVX2 twins (the masked one slower). Every x86-64 build has them.
#if defined(__i386__)
inline constexpr WideIsa WIDEST_WORKERS = WideIsa::AVX2;
#else
inline constexpr WideIsa WIDEST_WORKERS = WideIsa::AVX512;
#endif

typedef uint32_t (*FeatureWordFunction)(void);
typedef WideIsa (*WidePathFunction)(void);

// The worker for the channel checks, of the width ChosenWideIsa allows or the widest this build
// holds, whichever is narrower; null when both channel checks are off. `feature_word` is
// called only when the SSE2 check is on, and `wide_isa` only when the SSE2 path is taken and
// TAVRIN_MAX_ISA does not cap it at SSE2, so that a test can hand in every answer of each.
// ProcessFrame hands in CpuFeatureFlags, asked on every frame, and CpuUsableWideIsaKept.
ThreadWorker ChooseWorker(const int32_t* check_values, FeatureWordFunction feature_word, WidePathFunction wide_isa);

// The widest twins this frame's vector code may take: `wide_isa`'s answer under the cap that
// TAVRIN_MAX_ISA, read afresh on every call, sets (sse2: none, without asking; avx2: at most
// AVX2; any other value or none: no cap). The one rule for every twin, the workers' and the frei0r
// adapter's mapping rows alike.
WideIsa ChosenWideIsa(WidePathFunction wide_isa);

int32_t HOST_CDECL ProcessFrame(FilterTable* live, ProcInfo* frame);
int32_t HOST_CDECL RunSingleThreaded(ThreadWorker worker, FilterTable* live, ProcInfo* frame);
