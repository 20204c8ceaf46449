// The 512-bit layer on AVX-512 F and BW, for the objects built with the AVX-512 options (core/layer.h
// says what a layer provides): four 128-bit lanes, each with the pair layout of the 128-bit width.
// Its narrower steps are the AVX2 and SSE2 layers', in their EVEX forms, and it keeps their MXCSR
// guard rather than embedded rounding: the narrower steps have no embedded form, and one guard
// serves all. Its callers clear the upper halves on every way out, as the 256-bit layer's do.
#pragma once

#if !defined(__AVX512F__) || !defined(__AVX512BW__)
#error "the 512-bit layer is for the objects built with the AVX-512 options"
#endif

#include <immintrin.h>

#include "core/layer_avx2.h"

namespace {

// The multiply-add and the add stay two instructions: VNNI's vpdpwssd, which does both, measured
// no faster here (on one thread, cached rows: 0.83-1.07 ms against 0.81-1.15 for a 1080p frame's
// worth).
struct Vec512 {
    using Int = __m512i;
    using Float = __m512;
    using Narrower = Vec256;
    using RoundingToNearest = Vec128::RoundingToNearest;
    static constexpr int WORDS = 32;

    static TAVRIN_INLINE Int Load(const int16_t* p) { return _mm512_loadu_si512(p); }
    static TAVRIN_INLINE void Store(int16_t* p, Int v) { _mm512_storeu_si512(p, v); }
    static TAVRIN_INLINE Int LoadPairs(const int16_t* aligned) { return _mm512_load_si512(aligned); }
    static TAVRIN_INLINE Float LoadScale(const float* aligned) { return _mm512_load_ps(aligned); }
    static TAVRIN_INLINE Int Zero() { return _mm512_setzero_si512(); }
    static TAVRIN_INLINE Int Splat(int32_t v) { return _mm512_set1_epi32(v); }
    static TAVRIN_INLINE Int InterleaveLow(Int a, Int b) { return _mm512_unpacklo_epi16(a, b); }
    static TAVRIN_INLINE Int InterleaveHigh(Int a, Int b) { return _mm512_unpackhi_epi16(a, b); }
    static TAVRIN_INLINE Int MultiplyAdd(Int a, Int pairs) { return _mm512_madd_epi16(a, pairs); }
    static TAVRIN_INLINE Int Add(Int a, Int b) { return _mm512_add_epi32(a, b); }
    template <int Bits>
    static TAVRIN_INLINE Int ShiftRight(Int a) { return _mm512_srai_epi32(a, Bits); }
    static TAVRIN_INLINE Int Round(Int sums, Float scale) {
        return _mm512_cvtps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(sums), scale));
    }
    static TAVRIN_INLINE Int Pack(Int low, Int high) { return _mm512_packs_epi32(low, high); }
    static TAVRIN_INLINE Int Settle(Int v) { return KeepInVectorRegister(v); }
};

}  // namespace
