// The amount's rule. Built only where SSE2 is the baseline (x86-64, and WebAssembly, where
// emscripten's SSE2 intrinsics are wasm SIMD): the editor's 32-bit plug-in has no amount.
#include "filter/amount.h"

#if !defined(__SSE2__)
#error "the amount's blend is built for x86-64 or WebAssembly, where SSE2 is always there"
#endif

#include <emmintrin.h>
#include <math.h>

namespace {

constexpr int32_t HALF = AMOUNT_WHOLE / 2;

int16_t BlendValue(int16_t in, int16_t filtered, int32_t weight) {
    return int16_t(in + (((int32_t{filtered} - in) * weight + HALF) >> AMOUNT_SHIFT));
}

}  // namespace

double SettledAmount(double amount) {
    if (isnan(amount)) return AMOUNT_DEFAULT;
    return amount < 0.0 ? 0.0 : amount > 1.0 ? 1.0 : amount;
}

// amount * 4096 is exact; lround takes halves up and follows no rounding mode.
int32_t AmountWeight(double amount) { return int32_t(lround(SettledAmount(amount) * AMOUNT_WHOLE)); }

// Eight values a step. The (filtered, in) pairs meet (w, 4096 - w) in one multiply-add:
// filtered * w + in * (4096 - w) is in * 4096 + (filtered - in) * w, exact in 32 bits, and since
// in * 4096 is a multiple of 4096 the rounding and the shift give in + the rule's term, the rule
// itself. The sum lies between in * 4096 and filtered * 4096, so the pack never saturates.
void BlendAmount(const YcPixel* in, YcPixel* filtered, size_t pixels, int32_t weight) {
    const int16_t* from = &in->y;
    int16_t* to = &filtered->y;
    const size_t values = pixels * 3;
    const __m128i pair = _mm_set1_epi32(int32_t(uint32_t(weight) | uint32_t(AMOUNT_WHOLE - weight) << 16));
    const __m128i half = _mm_set1_epi32(HALF);
    size_t i = 0;
    for (; i + 8 <= values; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + i));
        const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(f, a), pair);
        const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(f, a), pair);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, half), AMOUNT_SHIFT),
                                         _mm_srai_epi32(_mm_add_epi32(hi, half), AMOUNT_SHIFT)));
    }
    for (; i < values; ++i) to[i] = BlendValue(from[i], to[i], weight);
}
