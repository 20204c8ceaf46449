// The amount's blend at 512 bits, thirty-two values a step (filter/amount_steps.h); the only file
// of the amount built for AVX-512.

// GCC 12's AVX-512 headers start some intrinsics from a vector initialised with itself, which its
// own warning takes for an uninitialised one, as in the AVX-512 workers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "filter/amount_steps.h"

namespace {

struct Blend512 {
    using Int = __m512i;
    static constexpr size_t WORDS = 32;
    static Int Load(const int16_t* p) { return _mm512_loadu_si512(p); }
    static void Store(int16_t* p, Int v) { _mm512_storeu_si512(p, v); }
    static Int InterleaveLow(Int a, Int b) { return _mm512_unpacklo_epi16(a, b); }
    static Int InterleaveHigh(Int a, Int b) { return _mm512_unpackhi_epi16(a, b); }
    static Int MultiplyAdd(Int a, Int pairs) { return _mm512_madd_epi16(a, pairs); }
    static Int Add(Int a, Int b) { return _mm512_add_epi32(a, b); }
    static Int ShiftRight(Int a) { return _mm512_srai_epi32(a, AMOUNT_SHIFT); }
    static Int Pack(Int low, Int high) { return _mm512_packs_epi32(low, high); }
    static Int Splat(int32_t v) { return _mm512_set1_epi32(v); }
};

}  // namespace

void BlendAmountAvx512(const YcPixel* in, YcPixel* filtered, size_t pixels, int32_t weight) {
    BlendSteps<Blend512>(in, filtered, pixels, weight);
}
