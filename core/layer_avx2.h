// The 256-bit layer on AVX2, for the objects built with -mavx2 or wider (core/layer.h says what a
// layer provides): two 128-bit lanes, each with the pair layout of the 128-bit width, since the
// interleaves and the pack work within each lane. Its narrower steps are the SSE2 layer's, and
// its VEX conversions follow the same MXCSR: it takes that layer's guard and register barrier.
// Its callers clear the upper halves on every way out (_mm256_zeroupper), so that the SSE code
// after them pays no transition penalty.
#pragma once

#if !defined(__AVX2__)
#error "the 256-bit layer is for the objects built with -mavx2 (or wider)"
#endif

#include <immintrin.h>

#include "core/layer.h"

namespace {

struct Vec256 {
    using Int = __m256i;
    using Float = __m256;
    using Narrower = Vec128;
    using RoundingToNearest = Vec128::RoundingToNearest;
    static constexpr int WORDS = 16;

    static TAVRIN_INLINE Int Load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static TAVRIN_INLINE void Store(int16_t* p, Int v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static TAVRIN_INLINE Int LoadPairs(const int16_t* aligned) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(aligned)); }
    static TAVRIN_INLINE Float LoadScale(const float* aligned) { return _mm256_load_ps(aligned); }
    static TAVRIN_INLINE Int Zero() { return _mm256_setzero_si256(); }
    static TAVRIN_INLINE Int Splat(int32_t v) { return _mm256_set1_epi32(v); }
    static TAVRIN_INLINE Int InterleaveLow(Int a, Int b) { return _mm256_unpacklo_epi16(a, b); }
    static TAVRIN_INLINE Int InterleaveHigh(Int a, Int b) { return _mm256_unpackhi_epi16(a, b); }
    static TAVRIN_INLINE Int MultiplyAdd(Int a, Int pairs) { return _mm256_madd_epi16(a, pairs); }
    static TAVRIN_INLINE Int Add(Int a, Int b) { return _mm256_add_epi32(a, b); }
    template <int Bits>
    static TAVRIN_INLINE Int ShiftRight(Int a) { return _mm256_srai_epi32(a, Bits); }
    static TAVRIN_INLINE Int Round(Int sums, Float scale) {
        return _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sums), scale));
    }
    static TAVRIN_INLINE Int Pack(Int low, Int high) { return _mm256_packs_epi32(low, high); }
    static TAVRIN_INLINE Int Settle(Int v) { return KeepInVectorRegister(v); }
};

}  // namespace
