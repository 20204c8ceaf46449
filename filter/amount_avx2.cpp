// The amount's blend at 256 bits, sixteen values a step (filter/amount_steps.h); the only file of
// the amount built for AVX2.
#include <immintrin.h>

#include "filter/amount_steps.h"

namespace {

struct Blend256 {
    using Int = __m256i;
    static constexpr size_t WORDS = 16;
    static Int Load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(int16_t* p, Int v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static Int InterleaveLow(Int a, Int b) { return _mm256_unpacklo_epi16(a, b); }
    static Int InterleaveHigh(Int a, Int b) { return _mm256_unpackhi_epi16(a, b); }
    static Int MultiplyAdd(Int a, Int pairs) { return _mm256_madd_epi16(a, pairs); }
    static Int Add(Int a, Int b) { return _mm256_add_epi32(a, b); }
    static Int ShiftRight(Int a) { return _mm256_srai_epi32(a, AMOUNT_SHIFT); }
    static Int Pack(Int low, Int high) { return _mm256_packs_epi32(low, high); }
    static Int Splat(int32_t v) { return _mm256_set1_epi32(v); }
};

}  // namespace

void BlendAmountAvx2(const YcPixel* in, YcPixel* filtered, size_t pixels, int32_t weight) {
    BlendSteps<Blend256>(in, filtered, pixels, weight);
}
