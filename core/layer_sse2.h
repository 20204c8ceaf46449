// The 128-bit layer on SSE2, for x86-32 and x86-64 (core/layer.h says what a layer provides and
// guarantees). The conversions follow MXCSR, so the guard sets rounding to nearest for a band and
// then puts the caller's rounding control back. In the objects built for AVX2 or AVX-512 the same
// operations come in their VEX and EVEX forms, which follow the same MXCSR: the wider x86 layers
// (core/layer_avx2.h, core/layer_avx512.h) take this guard and this register barrier.
#pragma once

#if !defined(TAVRIN_INLINE)
#error "include core/layer.h, which picks the build's 128-bit layer"
#endif
#if !defined(__SSE2__)
#error "the SSE2 layer needs SSE2: build its objects with -msse2 (or wider)"
#endif

#include <emmintrin.h>
#include <stdint.h>
#include <string.h>

// Callers built by older compilers for x86-32 keep the stack aligned to 4 bytes only.
#define TAVRIN_REALIGN __attribute__((force_align_arg_pointer))

namespace {

constexpr unsigned MXCSR_ROUNDING_BITS = 0x6000;  // MXCSR rounding control; 00 is nearest, ties to even

// Sets rounding to nearest for the life of the guard and then puts the caller's rounding control
// back, leaving every other bit as it is by then: flags the call raised stay raised.
class MxcsrRoundingToNearest {
public:
    MxcsrRoundingToNearest() : saved_(_mm_getcsr() & MXCSR_ROUNDING_BITS) {
        _mm_setcsr(_mm_getcsr() & ~MXCSR_ROUNDING_BITS);
    }
    ~MxcsrRoundingToNearest() { _mm_setcsr((_mm_getcsr() & ~MXCSR_ROUNDING_BITS) | saved_); }
    MxcsrRoundingToNearest(const MxcsrRoundingToNearest&) = delete;
    MxcsrRoundingToNearest& operator=(const MxcsrRoundingToNearest&) = delete;

private:
    const unsigned saved_;
};

// The register barrier of every x86 layer's Settle (core/vector_band.h says what it is for). In
// an object built with AVX-512 any of the 32 registers the EVEX forms reach will do, at every
// width.
template <class T>
TAVRIN_INLINE T KeepInVectorRegister(T v) {
#if defined(__AVX512F__)
    asm("" : "+v"(v));
#else
    asm("" : "+x"(v));
#endif
    return v;
}

struct Vec128 {
    using Int = __m128i;
    using Float = __m128;
    using Narrower = void;
    using RoundingToNearest = MxcsrRoundingToNearest;
    static constexpr int WORDS = 8;

    static TAVRIN_INLINE Int Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static TAVRIN_INLINE Int Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static TAVRIN_INLINE void Store(int16_t* p, Int v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static TAVRIN_INLINE void Store(uint8_t* p, Int v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static TAVRIN_INLINE Int LoadPairs(const int16_t* aligned) { return _mm_load_si128(reinterpret_cast<const __m128i*>(aligned)); }
    static TAVRIN_INLINE Float LoadScale(const float* aligned) { return _mm_load_ps(aligned); }
    static TAVRIN_INLINE Int Zero() { return _mm_setzero_si128(); }
    static TAVRIN_INLINE Int Splat(int32_t v) { return _mm_set1_epi32(v); }
    static TAVRIN_INLINE Int InterleaveLow(Int a, Int b) { return _mm_unpacklo_epi16(a, b); }
    static TAVRIN_INLINE Int InterleaveHigh(Int a, Int b) { return _mm_unpackhi_epi16(a, b); }
    static TAVRIN_INLINE Int MultiplyAdd(Int a, Int pairs) { return _mm_madd_epi16(a, pairs); }
    static TAVRIN_INLINE Int Add(Int a, Int b) { return _mm_add_epi32(a, b); }
    template <int Bits>
    static TAVRIN_INLINE Int ShiftRight(Int a) { return _mm_srai_epi32(a, Bits); }
    static TAVRIN_INLINE Int Round(Int sums, Float scale) { return _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sums), scale)); }
    static TAVRIN_INLINE Int Pack(Int low, Int high) { return _mm_packs_epi32(low, high); }
    static TAVRIN_INLINE Int Settle(Int v) { return KeepInVectorRegister(v); }

    template <int Words>
    static TAVRIN_INLINE Int LoadShort(const int16_t* p) {
        if constexpr (Words == 4) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        } else if constexpr (Words == 2) {
            int32_t v;
            memcpy(&v, p, sizeof v);
            return _mm_cvtsi32_si128(v);
        } else {
            static_assert(Words == 1);
            return _mm_cvtsi32_si128(static_cast<uint16_t>(p[0]));
        }
    }

    template <int Words>
    static TAVRIN_INLINE void StoreShort(int16_t* p, Int v) {
        if constexpr (Words == 4) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
        } else if constexpr (Words == 3) {
            StoreShort<2>(p, v);
            p[2] = static_cast<int16_t>(_mm_extract_epi16(v, 2));
        } else if constexpr (Words == 2) {
            const int32_t w = _mm_cvtsi128_si32(v);
            memcpy(p, &w, sizeof w);
        } else {
            static_assert(Words == 1);
            p[0] = static_cast<int16_t>(_mm_cvtsi128_si32(v));
        }
    }

    static TAVRIN_INLINE Int DropFirstWord(Int v) { return _mm_srli_si128(v, 2); }

    static TAVRIN_INLINE Int And(Int a, Int b) { return _mm_and_si128(a, b); }
    static TAVRIN_INLINE Int Or(Int a, Int b) { return _mm_or_si128(a, b); }
    static TAVRIN_INLINE Int Select(Int mask, Int a, Int b) { return _mm_or_si128(_mm_andnot_si128(mask, b), _mm_and_si128(a, mask)); }
    template <int Bits>
    static TAVRIN_INLINE Int ShiftLeft(Int a) { return _mm_slli_epi32(a, Bits); }
    template <int Bits>
    static TAVRIN_INLINE Int ShiftRightLogical(Int a) { return _mm_srli_epi32(a, Bits); }
    template <int A, int B, int C, int D>
    static TAVRIN_INLINE Int Shuffle32(Int v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(D, C, B, A)); }
    static TAVRIN_INLINE Int PackUnsignedBytes(Int a, Int b) { return _mm_packus_epi16(a, b); }
};

}  // namespace
