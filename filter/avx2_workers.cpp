// The AVX2 workers: the vector rule at 256 bits, the twins of the SSE2 workers and bit-identical
// with them, for processors and systems with AVX2. The only object built with -mavx2; it runs only
// after the processor and the system said the wide registers are there.
#if !defined(__AVX2__)
#error "the AVX2 workers must be built with -mavx2 (this file alone)"
#endif

#include <immintrin.h>

#include "filter/vector_band.h"
#include "filter/workers.h"

namespace {

// Two 128-bit lanes. The interleaves and the pack work within each lane, so a step keeps the pair
// layout of the 128-bit width in each half.
struct Vec256 {
    using Int = __m256i;
    using Float = __m256;
    using Narrower = Vec128;
    static constexpr int WORDS = 16;

    static TAVRIN_INLINE Int Load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static TAVRIN_INLINE void Store(int16_t* p, Int v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static TAVRIN_INLINE Int LoadPairs(const int16_t* aligned) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(aligned)); }
    static TAVRIN_INLINE Float LoadScale(const float* aligned) { return _mm256_load_ps(aligned); }
    static TAVRIN_INLINE Int Zero() { return _mm256_setzero_si256(); }
    static TAVRIN_INLINE Int InterleaveLow(Int a, Int b) { return _mm256_unpacklo_epi16(a, b); }
    static TAVRIN_INLINE Int InterleaveHigh(Int a, Int b) { return _mm256_unpackhi_epi16(a, b); }
    static TAVRIN_INLINE Int MultiplyAdd(Int a, Int pairs) { return _mm256_madd_epi16(a, pairs); }
    static TAVRIN_INLINE Int Add(Int a, Int b) { return _mm256_add_epi32(a, b); }
    static TAVRIN_INLINE Int Round(Int sums, Float scale) {
        return _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sums), scale));
    }
    static TAVRIN_INLINE Int Pack(Int low, Int high) { return _mm256_packs_epi32(low, high); }
};

}  // namespace

// The stack is realigned as for the SSE2 entry points (the band routine realigns its 32-byte
// locals once more). Every way out clears the upper halves of the wide registers, so that the
// caller's SSE code pays no transition penalty, whichever path the band took.
__attribute__((force_align_arg_pointer)) void HOST_CDECL FilterAllAvx2(int32_t index, int32_t count, FilterTable* live,
                                                                       ProcInfo* frame) {
    FilterBand<Vec256, false>(index, count, live, frame);
    _mm256_zeroupper();
}

__attribute__((force_align_arg_pointer)) void HOST_CDECL FilterMaskedAvx2(int32_t index, int32_t count,
                                                                          FilterTable* live, ProcInfo* frame) {
    FilterBand<Vec256, true>(index, count, live, frame);
    _mm256_zeroupper();
}
