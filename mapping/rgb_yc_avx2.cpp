// The mapping's RGBA rows at 256 bits, the twins of RgbaRowToYcSse2 and YcRowToRgbaSse2 and
// bit-identical with them: the same steps, eight pixels at a time, then at most one 128-bit step
// and the last pixels one by one. Built with -mavx2 (this file alone of the mapping); it runs only
// after the processor and the system said the wide registers are there.
#if !defined(__AVX2__)
#error "the mapping's AVX2 rows must be built with -mavx2 (this file alone)"
#endif

#include <immintrin.h>

#include "filter/workers.h"
#include "mapping/rgb_yc_rule.h"

namespace {

// Two 128-bit lanes of four pixels each: pixels 0..3 and 4..7 of a step.
struct Lanes256 {
    using V = __m256i;
    static constexpr int PIXELS = 8;

    static TAVRIN_MAPPING_INLINE V Broadcast(const Pairs& p) {
        return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(p.lanes)));
    }
    static TAVRIN_MAPPING_INLINE V Set1(int32_t v) { return _mm256_set1_epi32(v); }
    static TAVRIN_MAPPING_INLINE V LoadRgba(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static TAVRIN_MAPPING_INLINE void StoreRgba(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    // A lane's four pixels are 12 words: lane 0 from word 0, lane 1 from word 12.
    static TAVRIN_MAPPING_INLINE void LoadYc(const int16_t* words, V& first8, V& last4) {
        first8 = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(words + 12), reinterpret_cast<const __m128i*>(words));
        last4 = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(words + 8))),
                                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(words + 20)), 1);
    }
    static TAVRIN_MAPPING_INLINE void StoreYc(int16_t* words, V first8, V last4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words), _mm256_castsi256_si128(first8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(words + 8), _mm256_castsi256_si128(last4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 12), _mm256_extracti128_si256(first8, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(words + 20), _mm256_extracti128_si256(last4, 1));
    }
    static TAVRIN_MAPPING_INLINE V And(V a, V b) { return _mm256_and_si256(a, b); }
    static TAVRIN_MAPPING_INLINE V Or(V a, V b) { return _mm256_or_si256(a, b); }
    static TAVRIN_MAPPING_INLINE V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
    static TAVRIN_MAPPING_INLINE V Add(V a, V b) { return _mm256_add_epi32(a, b); }
    static TAVRIN_MAPPING_INLINE V MultiplyAdd(V a, V b) { return _mm256_madd_epi16(a, b); }
    template <int N> static TAVRIN_MAPPING_INLINE V ShiftLeft(V a) { return _mm256_slli_epi32(a, N); }
    template <int N> static TAVRIN_MAPPING_INLINE V ShiftRight(V a) { return _mm256_srli_epi32(a, N); }
    template <int N> static TAVRIN_MAPPING_INLINE V ShiftRightSigned(V a) { return _mm256_srai_epi32(a, N); }
    template <int N> static TAVRIN_MAPPING_INLINE V ShiftBytesDown(V a) { return _mm256_srli_si256(a, N); }
    template <int Order> static TAVRIN_MAPPING_INLINE V Shuffle(V a) { return _mm256_shuffle_epi32(a, Order); }
    static TAVRIN_MAPPING_INLINE V Pack(V a, V b) { return _mm256_packs_epi32(a, b); }
    static TAVRIN_MAPPING_INLINE V PackBytes(V a, V b) { return _mm256_packus_epi16(a, b); }
};

}  // namespace

// The stack is realigned as for the vector workers: hosts may call with 4-byte alignment. Every
// way out clears the upper halves of the wide registers.
__attribute__((force_align_arg_pointer)) void RgbaRowToYcAvx2(const uint8_t* rgba, int32_t width, YcPixel* out) {
    int32_t x = RgbaToYcSteps<Lanes256>(rgba, 0, width, out);
    x = RgbaToYcSteps<Lanes128>(rgba, x, width, out);
    RgbaToYcPixels(rgba, x, width, out);
    _mm256_zeroupper();
}

__attribute__((force_align_arg_pointer)) void YcRowToRgbaAvx2(const YcPixel* in, int32_t width, const uint8_t* alpha_from,
                                                              uint8_t* rgba) {
    int32_t x = YcToRgbaSteps<Lanes256>(in, 0, width, alpha_from, rgba);
    x = YcToRgbaSteps<Lanes128>(in, x, width, alpha_from, rgba);
    YcToRgbaPixels(in, x, width, alpha_from, rgba);
    _mm256_zeroupper();
}
