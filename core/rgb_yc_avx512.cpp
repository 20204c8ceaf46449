// The mapping's RGBA rows at 512 bits, the twins of RgbaRowToYcSse2 and YcRowToRgbaSse2 and
// bit-identical with them. Built with the AVX-512 options (this file alone of the mapping); it
// runs only after the processor and the system said the 512-bit registers are there.
//
// Each 32-bit lane holds one pixel, as in the AVX2 rows, and the sums are theirs (the split of the
// way in's coefficients and the way out's (y, 2) pair: core/rgb_yc_rule.h); sixteen pixels a
// step. What AVX-512 BW adds is a word permute across the whole vector from two sources
// (vpermt2w): the way in writes its 48 values in row order from the (y, cb) and cr lanes with two
// of them, and the way out takes its (y, 2) and (cb, cr) pairs straight from the row's words with
// one each, where the 256-bit rows need blends, shuffles and lane moves. The last pixels of a row
// take the 128-bit steps and then the per-pixel rule.
//
// The way out has a twin whose 16-pixel steps store with non-temporal stores: each is one whole
// 64-byte line once the row's first pixels (by the 128-bit steps and the per-pixel rule) have
// brought the address to a line's start, so that no line of the output is read from memory before
// it is overwritten, and none takes a place in the caches.
#if !defined(__AVX512F__) || !defined(__AVX512BW__)
#error "the mapping's AVX-512 rows must be built with the AVX-512 options (this file alone)"
#endif

// GCC 12's AVX-512 headers start many intrinsics from an "undefined" vector initialised with
// itself, which its own warning takes for an uninitialised one (GCC 13 no longer does).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "core/rgb_yc.h"
#include "core/rgb_yc_rule.h"

namespace {

constexpr int32_t PIXELS = 16;
constexpr __mmask32 ODD_WORDS = 0xAAAAAAAAu;

TAVRIN_INLINE __m512i PairLanes(int32_t low, int32_t high) { return _mm512_set1_epi32(Pair(low, high)); }

// A byte shuffle within each 128-bit lane, the same sixteen indices in all four.
TAVRIN_INLINE __m512i LaneShuffle(__m512i v, __m128i order) { return _mm512_shuffle_epi8(v, _mm512_broadcast_i32x4(order)); }

// Word indices of a two-source permute (0..31 the first source, 32..63 the second), as constant
// integer arrays loaded per row: nothing runs at load time.
struct WordIndices {
    alignas(64) uint16_t words[32];
};

// The way in: value 3 p + c of the sixteen pixels (c = 0 y, 1 cb, 2 cr), from the (y, cb) vector,
// whose pixel p has y in word 2 p and cb in word 2 p + 1, and the cr vector, whose pixel p has cr
// in word 2 p + 1. `first`: the row's values 0..31 of the step, else 32..47.
constexpr WordIndices InOrder(int first) {
    WordIndices w{};
    for (int j = 0; j < 32; ++j) {
        const int value = first + j, p = (value / 3) % PIXELS, c = value % 3;
        w.words[j] = static_cast<uint16_t>(c == 2 ? 32 + 2 * p + 1 : 2 * p + c);
    }
    return w;
}
constexpr WordIndices IN_FIRST = InOrder(0), IN_LAST = InOrder(32);

// The way out: pixel p's pairs, in its 32-bit lane, from the step's words 0..31 (the first source)
// and 32..47 (the second, whose words 48..63 hold the constant of the (y, 2) pair).
constexpr int OUT_CONSTANT_WORD = 48;
constexpr WordIndices OutPairs(bool y_2) {
    WordIndices w{};
    for (int p = 0; p < PIXELS; ++p) {
        w.words[2 * p] = static_cast<uint16_t>(3 * p + (y_2 ? 0 : 1));
        w.words[2 * p + 1] = static_cast<uint16_t>(y_2 ? OUT_CONSTANT_WORD : 3 * p + 2);
    }
    return w;
}
constexpr WordIndices OUT_Y_2 = OutPairs(true), OUT_CB_CR = OutPairs(false);

TAVRIN_INLINE __m512i LoadIndices(const WordIndices& w) { return _mm512_load_si512(w.words); }

// As the AVX2 rows: the sum of pairs a and b with the upper and lower parts of (c_a, c_b), its
// half added: the value is the upper 16 bits.
TAVRIN_INLINE __m512i InSum(__m512i a128_b128, __m512i a_b, int32_t c_a, int32_t c_b) {
    const __m512i upper = _mm512_madd_epi16(a128_b128, PairLanes(High7(c_a), High7(c_b)));
    const __m512i lower = _mm512_madd_epi16(a_b, PairLanes(Low7(c_a), Low7(c_b)));
    return _mm512_add_epi32(upper, _mm512_add_epi32(lower, _mm512_set1_epi32(HALF)));
}

TAVRIN_INLINE void RgbaToYc16(const uint8_t* rgba, int16_t* words, __m512i first, __m512i last) {
    const __m512i px = _mm512_loadu_si512(rgba);
    const __m512i rg = LaneShuffle(px, _mm_setr_epi8(0, Z, 1, Z, 4, Z, 5, Z, 8, Z, 9, Z, 12, Z, 13, Z));
    const __m512i bb = LaneShuffle(px, _mm_setr_epi8(2, Z, 2, Z, 6, Z, 6, Z, 10, Z, 10, Z, 14, Z, 14, Z));
    const __m512i rg128 = _mm512_slli_epi16(rg, 7);
    const __m512i b128_b = _mm512_mullo_epi16(bb, PairLanes(128, 1));
    const __m512i y = _mm512_add_epi32(InSum(rg128, rg, Y_R, Y_G), _mm512_madd_epi16(b128_b, PairLanes(High7(Y_B), Low7(Y_B))));
    const __m512i rb_gb = _mm512_sub_epi16(rg, bb), rb_gb128 = _mm512_slli_epi16(rb_gb, 7);
    const __m512i cb = InSum(rb_gb128, rb_gb, CB_R, CB_G), cr = InSum(rb_gb128, rb_gb, CR_R, CR_G);
    const __m512i y_cb = _mm512_mask_blend_epi16(ODD_WORDS, _mm512_srli_epi32(y, 16), cb);
    _mm512_storeu_si512(words, _mm512_permutex2var_epi16(y_cb, first, cr));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + 32), _mm512_castsi512_si256(_mm512_permutex2var_epi16(y_cb, last, cr)));
}

template <bool Streamed>
TAVRIN_INLINE void YcToRgba16(const int16_t* words, const uint8_t* alpha_from, uint8_t* rgba, __m512i y_2_order,
                              __m512i cb_cr_order) {
    const __m512i first = _mm512_loadu_si512(words);
    const __m512i second = _mm512_inserti64x4(_mm512_set1_epi16(OUT_CONSTANT),
                                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 32)), 0);
    const __m512i y_2 = _mm512_permutex2var_epi16(first, y_2_order, second);
    const __m512i cb_cr = _mm512_permutex2var_epi16(first, cb_cr_order, second);
    const __m512i y = _mm512_madd_epi16(y_2, PairLanes(G_Y, HALF / OUT_CONSTANT));
    const __m512i r = _mm512_add_epi32(y, _mm512_madd_epi16(cb_cr, PairLanes(0, R_CR)));
    const __m512i g = _mm512_add_epi32(y, _mm512_madd_epi16(cb_cr, PairLanes(G_CB, G_CR)));
    const __m512i b = _mm512_add_epi32(y, _mm512_madd_epi16(cb_cr, PairLanes(B_CB, 0)));
    // Words R G a pixel, then B 0; the saturating pack clamps to 0..255, and the shuffle puts each
    // 128-bit lane's four pixels in order, as they came.
    const __m512i bytes =
        _mm512_packus_epi16(_mm512_mask_blend_epi16(ODD_WORDS, _mm512_srli_epi32(r, 16), g), _mm512_srli_epi32(b, 16));
    const __m512i rgb = LaneShuffle(bytes, _mm_setr_epi8(0, 1, 8, Z, 2, 3, 10, Z, 4, 5, 12, Z, 6, 7, 14, Z));
    const __m512i kept = _mm512_and_si512(_mm512_loadu_si512(alpha_from), _mm512_set1_epi32(static_cast<int32_t>(0xFF000000u)));
    const __m512i pixels = _mm512_or_si512(rgb, kept);
    if constexpr (Streamed)
        _mm512_stream_si512(reinterpret_cast<__m512i*>(rgba), pixels);
    else
        _mm512_storeu_si512(rgba, pixels);
}

constexpr uintptr_t LINE_BYTES = 64;

// Streamed: the 16-pixel steps start at the first pixel on a line's start, where the row's pixels
// are whole (a 4-byte aligned row) and it has a step's worth after it; else the plain stores.
template <bool Streamed>
TAVRIN_INLINE void YcRowToRgba(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba) {
    const __m512i y_2 = LoadIndices(OUT_Y_2), cb_cr = LoadIndices(OUT_CB_CR);
    int32_t x = 0;
    const uintptr_t offset = reinterpret_cast<uintptr_t>(rgba) % LINE_BYTES;
    const int32_t head = offset == 0 ? 0 : int32_t((LINE_BYTES - offset) / 4);
    if (Streamed && offset % 4 == 0 && head + PIXELS <= width) {
        x = YcToRgbaSteps(in, x, head, alpha_from, rgba);
        YcToRgbaPixels(in, x, head, alpha_from, rgba);
        for (x = head; x + PIXELS <= width; x += PIXELS)
            YcToRgba16<true>(&in[x].y, alpha_from + 4 * x, rgba + 4 * x, y_2, cb_cr);
        // Seen before anything the caller stores next, as plain stores would be: whoever reads the
        // row learns that it is done from a plain store.
        _mm_sfence();
    } else {
        for (; x + PIXELS <= width; x += PIXELS) YcToRgba16<false>(&in[x].y, alpha_from + 4 * x, rgba + 4 * x, y_2, cb_cr);
    }
    x = YcToRgbaSteps(in, x, width, alpha_from, rgba);
    YcToRgbaPixels(in, x, width, alpha_from, rgba);
    _mm256_zeroupper();
}

}  // namespace

// As the AVX2 rows: the stack realigned on the way in, the upper halves of the wide registers
// cleared on every way out.
TAVRIN_REALIGN void RgbaRowToYcAvx512(const uint8_t* rgba, int32_t width, YcPixel* out) {
    const __m512i first = LoadIndices(IN_FIRST), last = LoadIndices(IN_LAST);
    int32_t x = 0;
    for (; x + PIXELS <= width; x += PIXELS) {
        PrefetchAhead(rgba + 4 * x);
        RgbaToYc16(rgba + 4 * x, &out[x].y, first, last);
    }
    x = RgbaToYcSteps(rgba, x, width, out);
    RgbaToYcPixels(rgba, x, width, out);
    _mm256_zeroupper();
}

TAVRIN_REALIGN void YcRowToRgbaAvx512(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba) {
    YcRowToRgba<false>(in, width, alpha_from, rgba);
}

TAVRIN_REALIGN void YcRowToRgbaAvx512Streamed(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba) {
    YcRowToRgba<true>(in, width, alpha_from, rgba);
}
