// The amount's blend at 256 bits: BlendAmount's steps (filter/amount.cpp) on sixteen values a
// step. The interleaves and the pack work within each 128-bit lane, so the pack puts every value
// back where it was read. The only file of the amount built for AVX2.
#include <immintrin.h>

#include "filter/amount.h"

void BlendAmountAvx2(const YcPixel* in, YcPixel* filtered, size_t pixels, int32_t weight) {
    const int16_t* from = &in->y;
    int16_t* to = &filtered->y;
    const size_t values = pixels * 3;
    const __m256i pair = _mm256_set1_epi32(int32_t(uint32_t(weight) | uint32_t(AMOUNT_WHOLE - weight) << 16));
    const __m256i half = _mm256_set1_epi32(AMOUNT_WHOLE / 2);
    size_t i = 0;
    for (; i + 16 <= values; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to + i));
        const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(f, a), pair);
        const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(f, a), pair);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                            _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, half), AMOUNT_SHIFT),
                                               _mm256_srai_epi32(_mm256_add_epi32(hi, half), AMOUNT_SHIFT)));
    }
    for (; i < values; ++i) to[i] = BlendAmountValue(from[i], to[i], weight);
}
