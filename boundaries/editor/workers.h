// The nine workers, each filtering the RowBand of its thread index from `current` into
// `scratch`.
#pragma once

#include "boundaries/editor/host_api.h"

void HOST_CDECL FilterAllScalar(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);
void HOST_CDECL FilterLumaScalar(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);
void HOST_CDECL FilterChromaScalar(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);

// The vector rounding rule; only for a processor with SSE2. FilterMaskedSse2 filters the one group
// whose check is on and copies the other bit for bit.
void HOST_CDECL FilterAllSse2(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);
void HOST_CDECL FilterMaskedSse2(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);

// Their AVX2 and AVX-512 twins, bit-identical with them; only where the processor and the system
// offer that width (WideIsa, core/cpu_features.h). Every wide entry point is declared in this
// block. A build without a wide object (WebAssembly, whose CPU answer is always the 128-bit width)
// leaves them undefined: weak there, each is a null pointer that no choice ever picks.
#if defined(__wasm__)
#pragma clang attribute push(__attribute__((weak)), apply_to = function)
#endif
void HOST_CDECL FilterAllAvx2(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);
void HOST_CDECL FilterMaskedAvx2(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);
void HOST_CDECL FilterAllAvx512(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);
void HOST_CDECL FilterMaskedAvx512(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);
#if defined(__wasm__)
#pragma clang attribute pop
#endif
