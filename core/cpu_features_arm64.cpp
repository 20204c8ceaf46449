// arm64's answer to the processor questions of core/cpu_features.h. The build is for ARMv8-A, whose
// NEON every arm64 processor has: the 128-bit vector rule runs everywhere (the SSE2 workers' place,
// on the NEON layer, core/layer_neon.h), and there is no wider width. Nothing is asked of the
// processor or the system: no later extension is used, so none needs to be there.
#include "core/cpu_features.h"

#if !defined(__aarch64__)
#error "this answer is arm64's; x86 asks the processor (core/cpu_features.cpp)"
#endif

uint32_t CpuFeatureFlags(void) { return FEATURE_SSE2; }

WideIsa CpuUsableWideIsa(void) { return WideIsa::NONE; }

WideIsa CpuUsableWideIsaKept(void) { return WideIsa::NONE; }
