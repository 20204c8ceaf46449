// The WebAssembly build's answer to the processor questions of core/cpu_features.h: wasm SIMD
// runs the 128-bit vector rule everywhere (the SSE2 path, Vec128 on wasm SIMD), and there is no
// wider width.
#include "core/cpu_features.h"

#if !defined(__wasm__)
#error "this answer is the WebAssembly build's; x86 asks the processor (core/cpu_features.cpp)"
#endif

uint32_t CpuFeatureFlags(void) { return FEATURE_SSE2; }

WideIsa CpuUsableWideIsa(void) { return WideIsa::NONE; }

WideIsa CpuUsableWideIsaKept(void) { return WideIsa::NONE; }
