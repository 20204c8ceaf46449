// The WebAssembly build's answer to the processor questions of core/cpu_features.h: wasm SIMD
// runs the 128-bit vector rule everywhere (the SSE2 workers' place, on the wasm layer,
// core/layer_wasm.h), and there is no wider width.
#include "core/cpu_features.h"

#if !defined(__wasm__)
#error "this answer is the WebAssembly build's; x86 asks the processor (core/cpu_features.cpp)"
#endif

uint32_t CpuFeatureFlags(void) { return FEATURE_SSE2; }

WideIsa CpuUsableWideIsa(void) { return WideIsa::NONE; }

WideIsa CpuUsableWideIsaKept(void) { return WideIsa::NONE; }
