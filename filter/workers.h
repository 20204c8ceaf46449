// The seven workers, each filtering the RowBand of its thread index from `current` into
// `scratch`; and the mapping's AVX2 rows, declared here with the other AVX2 twins.
#pragma once

#include "records/host_api.h"

void HOST_CDECL FilterAllScalar(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);
void HOST_CDECL FilterLumaScalar(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);
void HOST_CDECL FilterChromaScalar(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);

// The vector rounding rule; only for a processor with SSE2. FilterMaskedSse2 filters the one group
// whose check is on and copies the other bit for bit.
void HOST_CDECL FilterAllSse2(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);
void HOST_CDECL FilterMaskedSse2(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);

// Their AVX2 twins, bit-identical with them; only where the processor and the system offer AVX2.
// Every AVX2 entry point is declared in this block. A build without the AVX2 object (WebAssembly,
// whose CPU answer has no AVX2) leaves them all undefined: weak there, each is a null pointer that
// no choice ever picks.
#if defined(__wasm__)
#pragma clang attribute push(__attribute__((weak)), apply_to = function)
#endif
void HOST_CDECL FilterAllAvx2(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);
void HOST_CDECL FilterMaskedAvx2(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame);

// The mapping's RGBA rows at 256 bits (mapping/rgb_yc_avx2.cpp), bit-identical with RgbaRowToYcSse2
// and YcRowToRgbaSse2 (mapping/rgb_yc.h); only where the processor and the system offer AVX2.
void RgbaRowToYcAvx2(const uint8_t* rgba, int32_t width, YcPixel* out);
void YcRowToRgbaAvx2(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba);
#if defined(__wasm__)
#pragma clang attribute pop
#endif
