// The amount's rule. Built only where SSE2 is the baseline (x86-64, and WebAssembly, where
// emscripten's SSE2 intrinsics are wasm SIMD): the editor's 32-bit plug-in has no amount.
#include "filter/amount.h"

#if !defined(__SSE2__)
#error "the amount's blend is built for x86-64 or WebAssembly, where SSE2 is always there"
#endif

#include <emmintrin.h>
#include <math.h>

#include "filter/amount_steps.h"

double SettledAmount(double amount) {
    if (isnan(amount)) return AMOUNT_DEFAULT;
    return amount < 0.0 ? 0.0 : amount > 1.0 ? 1.0 : amount;
}

// amount * 4096 is exact; lround takes halves up and follows no rounding mode.
int32_t AmountWeight(double amount) { return int32_t(lround(SettledAmount(amount) * AMOUNT_WHOLE)); }

namespace {

struct Blend128 {
    using Int = __m128i;
    static constexpr size_t WORDS = 8;
    static Int Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(int16_t* p, Int v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static Int InterleaveLow(Int a, Int b) { return _mm_unpacklo_epi16(a, b); }
    static Int InterleaveHigh(Int a, Int b) { return _mm_unpackhi_epi16(a, b); }
    static Int MultiplyAdd(Int a, Int pairs) { return _mm_madd_epi16(a, pairs); }
    static Int Add(Int a, Int b) { return _mm_add_epi32(a, b); }
    static Int ShiftRight(Int a) { return _mm_srai_epi32(a, AMOUNT_SHIFT); }
    static Int Pack(Int low, Int high) { return _mm_packs_epi32(low, high); }
    static Int Splat(int32_t v) { return _mm_set1_epi32(v); }
};

}  // namespace

void BlendAmount(const YcPixel* in, YcPixel* filtered, size_t pixels, int32_t weight) {
    BlendSteps<Blend128>(in, filtered, pixels, weight);
}
