// The AVX-512 workers: the vector rule at 512 bits, the twins of the SSE2 and AVX2 workers and
// bit-identical with them, for processors with AVX-512 F, BW and VL whose system saves the opmask
// and ZMM state. The only object built with AVX-512 options; it runs only after the
// processor and the system said so.
//
// The rounding steps keep the MXCSR guard of the other widths rather than embedded rounding: the
// narrower steps of a row (16 words and fewer) have no embedded form, and one guard serves all.
#if !defined(__AVX512F__) || !defined(__AVX512BW__) || !defined(__AVX512VL__)
#error "the AVX-512 workers must be built with -mavx512f -mavx512bw -mavx512vl (this file alone)"
#endif

// GCC 12's AVX-512 headers start many intrinsics from an "undefined" vector initialised with
// itself, which its own warning takes for an uninitialised one (GCC 13 no longer does).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "filter/vector_band.h"
#include "filter/workers.h"

namespace {

// Four 128-bit lanes, with the pair layout of the 128-bit width in each. The multiply-add and the
// add stay two instructions: VNNI's vpdpwssd, which does both, measured no faster here (on one
// thread, cached rows: 0.83-1.07 ms against 0.81-1.15 for a 1080p frame's worth).
struct Vec512 {
    using Int = __m512i;
    using Float = __m512;
    using Narrower = Vec256;
    static constexpr int WORDS = 32;

    static TAVRIN_INLINE Int Load(const int16_t* p) { return _mm512_loadu_si512(p); }
    static TAVRIN_INLINE void Store(int16_t* p, Int v) { _mm512_storeu_si512(p, v); }
    static TAVRIN_INLINE Int LoadPairs(const int16_t* aligned) { return _mm512_load_si512(aligned); }
    static TAVRIN_INLINE Float LoadScale(const float* aligned) { return _mm512_load_ps(aligned); }
    static TAVRIN_INLINE Int Zero() { return _mm512_setzero_si512(); }
    static TAVRIN_INLINE Int InterleaveLow(Int a, Int b) { return _mm512_unpacklo_epi16(a, b); }
    static TAVRIN_INLINE Int InterleaveHigh(Int a, Int b) { return _mm512_unpackhi_epi16(a, b); }
    static TAVRIN_INLINE Int MultiplyAdd(Int a, Int pairs) { return _mm512_madd_epi16(a, pairs); }
    static TAVRIN_INLINE Int Add(Int a, Int b) { return _mm512_add_epi32(a, b); }
    static TAVRIN_INLINE Int Round(Int sums, Float scale) {
        return _mm512_cvtps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(sums), scale));
    }
    static TAVRIN_INLINE Int Pack(Int low, Int high) { return _mm512_packs_epi32(low, high); }
};

}  // namespace

// As the AVX2 entry points: the stack realigned on the way in (the band routine realigns its
// 64-byte locals once more), the upper halves of the wide registers cleared on every way out.
__attribute__((force_align_arg_pointer)) void HOST_CDECL FilterAllAvx512(int32_t index, int32_t count, FilterTable* live,
                                                                         ProcInfo* frame) {
    FilterBand<Vec512, false>(index, count, live, frame);
    _mm256_zeroupper();
}

__attribute__((force_align_arg_pointer)) void HOST_CDECL FilterMaskedAvx512(int32_t index, int32_t count,
                                                                            FilterTable* live, ProcInfo* frame) {
    FilterBand<Vec512, true>(index, count, live, frame);
    _mm256_zeroupper();
}
