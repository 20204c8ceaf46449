// The mapping's RGBA rows at 256 bits, the twins of RgbaRowToYcSse2 and YcRowToRgbaSse2 and
// bit-identical with them. Built with -mavx2 (this file alone of the mapping); it runs only after
// the processor and the system said the wide registers are there.
//
// The same fixed-point sums as the per-pixel rule, formed in another order than the 128-bit
// steps take: the byte shuffles of AVX2 (which SSE2 lacks) let each 32-bit lane hold one pixel,
// so that no lane multiplies zeros. The way in needs three pair multiply-adds for y and two each
// for cb and cr, instead of four a value; the way out works on planes of Y, Cb and Cr and needs
// four per pixel instead of eight.
// Both keep each sum whole in 32 bits and take its upper 16 bits, which are the rounded value
// once the half is added: the rule's shift, without a shift. The last pixels of a row take the
// 128-bit steps and then the per-pixel rule.
#if !defined(__AVX2__)
#error "the mapping's AVX2 rows must be built with -mavx2 (this file alone)"
#endif

#include <immintrin.h>

#include "core/rgb_yc.h"
#include "core/rgb_yc_rule.h"

namespace {

TAVRIN_INLINE __m256i PairLanes(int32_t low, int32_t high) { return _mm256_set1_epi32(Pair(low, high)); }

// The sum of pairs a and b with the upper and lower parts of (c_a, c_b), its half added: the
// value is the upper 16 bits.
TAVRIN_INLINE __m256i InSum(__m256i a128_b128, __m256i a_b, int32_t c_a, int32_t c_b) {
    const __m256i upper = _mm256_madd_epi16(a128_b128, PairLanes(High7(c_a), High7(c_b)));
    const __m256i lower = _mm256_madd_epi16(a_b, PairLanes(Low7(c_a), Low7(c_b)));
    return _mm256_add_epi32(upper, _mm256_add_epi32(lower, _mm256_set1_epi32(HALF)));
}

// Eight pixels, four to a 128-bit lane.
TAVRIN_INLINE void RgbaToYc8(const uint8_t* rgba, int16_t* words) {
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba));
    const __m256i rg = _mm256_shuffle_epi8(
        px, _mm256_setr_epi8(0, Z, 1, Z, 4, Z, 5, Z, 8, Z, 9, Z, 12, Z, 13, Z, 0, Z, 1, Z, 4, Z, 5, Z, 8, Z, 9, Z, 12, Z, 13, Z));
    const __m256i bb = _mm256_shuffle_epi8(
        px, _mm256_setr_epi8(2, Z, 2, Z, 6, Z, 6, Z, 10, Z, 10, Z, 14, Z, 14, Z, 2, Z, 2, Z, 6, Z, 6, Z, 10, Z, 10, Z, 14, Z, 14, Z));
    const __m256i rg128 = _mm256_slli_epi16(rg, 7);
    const __m256i b128_b = _mm256_mullo_epi16(bb, PairLanes(128, 1));
    const __m256i y = _mm256_add_epi32(InSum(rg128, rg, Y_R, Y_G), _mm256_madd_epi16(b128_b, PairLanes(High7(Y_B), Low7(Y_B))));
    const __m256i rb_gb = _mm256_sub_epi16(rg, bb), rb_gb128 = _mm256_slli_epi16(rb_gb, 7);
    const __m256i cb = InSum(rb_gb128, rb_gb, CB_R, CB_G), cr = InSum(rb_gb128, rb_gb, CR_R, CR_G);
    // Words y0 cb0 y1 cb1 y2 cb2 y3 cb3 a lane; cr_i is word 2i + 1 of `cr`.
    const __m256i y_cb = _mm256_blend_epi16(_mm256_srli_epi32(y, 16), cb, 0xAA);
    // y0 cb0 cr0 y1 cb1 cr1 y2 cb2, then cr2 y3 cb3 cr3.
    const __m256i first8 = _mm256_or_si256(
        _mm256_shuffle_epi8(y_cb, _mm256_setr_epi8(0, 1, 2, 3, Z, Z, 4, 5, 6, 7, Z, Z, 8, 9, 10, 11, 0, 1, 2, 3, Z, Z, 4, 5, 6, 7, Z, Z,
                                                   8, 9, 10, 11)),
        _mm256_shuffle_epi8(cr, _mm256_setr_epi8(Z, Z, Z, Z, 2, 3, Z, Z, Z, Z, 6, 7, Z, Z, Z, Z, Z, Z, Z, Z, 2, 3, Z, Z, Z, Z, 6, 7, Z,
                                                 Z, Z, Z)));
    const __m256i last4 = _mm256_or_si256(
        _mm256_shuffle_epi8(y_cb, _mm256_setr_epi8(Z, Z, 12, 13, 14, 15, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 12, 13, 14, 15, Z, Z, Z, Z,
                                                   Z, Z, Z, Z, Z, Z)),
        _mm256_shuffle_epi8(cr, _mm256_setr_epi8(10, 11, Z, Z, Z, Z, 14, 15, Z, Z, Z, Z, Z, Z, Z, Z, 10, 11, Z, Z, Z, Z, 14, 15, Z, Z,
                                                 Z, Z, Z, Z, Z, Z)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words), _mm256_castsi256_si128(first8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(words + 8), _mm256_castsi256_si128(last4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 12), _mm256_extracti128_si256(first8, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(words + 20), _mm256_extracti128_si256(last4, 1));
}

// The way out, sixteen pixels at a time, eight to a 128-bit lane: each lane's 24 words come from
// three loads, and word 3 i + c (pixel i, value c) is word (3 i + c) % 8 of load (3 i + c) / 8.
// One plane takes two blends of the loads and a shuffle into pixel order.
struct PlaneShape {
    int blend_second, blend_third;  // the blend masks that take the second and the third load
    int8_t order[16];               // the shuffle into pixel order
};
constexpr PlaneShape Plane(int c) {
    PlaneShape s{};
    for (int i = 0; i < 8; ++i) {
        const int word = 3 * i + c, load = word / 8, at = word % 8;
        if (load == 1) s.blend_second |= 1 << at;
        if (load == 2) s.blend_third |= 1 << at;
        s.order[2 * i] = static_cast<int8_t>(2 * at);
        s.order[2 * i + 1] = static_cast<int8_t>(2 * at + 1);
    }
    return s;
}
constexpr PlaneShape PLANES[3] = {Plane(0), Plane(1), Plane(2)};

template <int C>
TAVRIN_INLINE __m256i PlaneOf(__m256i first, __m256i second, __m256i third) {
    constexpr PlaneShape s = PLANES[C];
    const __m256i blended = _mm256_blend_epi16(_mm256_blend_epi16(first, second, s.blend_second), third, s.blend_third);
    const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(PLANES[C].order));
    return _mm256_shuffle_epi8(blended, _mm256_broadcastsi128_si256(order));
}

// Four pixels a lane, from their (y, 2) and (cb, cr) pairs, as bytes R G B 0.
TAVRIN_INLINE __m256i RgbFromPairs(__m256i y_2, __m256i cb_cr) {
    const __m256i y = _mm256_madd_epi16(y_2, PairLanes(G_Y, HALF / OUT_CONSTANT));
    const __m256i r = _mm256_add_epi32(y, _mm256_madd_epi16(cb_cr, PairLanes(0, R_CR)));
    const __m256i g = _mm256_add_epi32(y, _mm256_madd_epi16(cb_cr, PairLanes(G_CB, G_CR)));
    const __m256i b = _mm256_add_epi32(y, _mm256_madd_epi16(cb_cr, PairLanes(B_CB, 0)));
    // Words R G a pixel, then B 0; the saturating pack clamps to 0..255.
    const __m256i bytes = _mm256_packus_epi16(_mm256_blend_epi16(_mm256_srli_epi32(r, 16), g, 0xAA), _mm256_srli_epi32(b, 16));
    return _mm256_shuffle_epi8(
        bytes, _mm256_setr_epi8(0, 1, 8, Z, 2, 3, 10, Z, 4, 5, 12, Z, 6, 7, 14, Z, 0, 1, 8, Z, 2, 3, 10, Z, 4, 5, 12, Z, 6, 7, 14, Z));
}

TAVRIN_INLINE void YcToRgba16(const int16_t* words, const uint8_t* alpha_from, uint8_t* rgba) {
    auto load = [&](int at) {
        return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(words + 24 + at), reinterpret_cast<const __m128i*>(words + at));
    };
    const __m256i first = load(0), second = load(8), third = load(16);
    const __m256i y = PlaneOf<0>(first, second, third), cb = PlaneOf<1>(first, second, third), cr = PlaneOf<2>(first, second, third);
    const __m256i two = _mm256_set1_epi16(OUT_CONSTANT);
    // Pixels 0..3 and 4..7 of each lane: 0..3 | 8..11 and 4..7 | 12..15.
    const __m256i low = RgbFromPairs(_mm256_unpacklo_epi16(y, two), _mm256_unpacklo_epi16(cb, cr));
    const __m256i high = RgbFromPairs(_mm256_unpackhi_epi16(y, two), _mm256_unpackhi_epi16(cb, cr));
    const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    const __m256i kept0 = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(alpha_from)), alpha);
    const __m256i kept1 = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(alpha_from + 32)), alpha);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba), _mm256_or_si256(_mm256_permute2x128_si256(low, high, 0x20), kept0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + 32), _mm256_or_si256(_mm256_permute2x128_si256(low, high, 0x31), kept1));
}

}  // namespace

// The stack is realigned as for the vector workers: hosts may call with 4-byte alignment. Every
// way out clears the upper halves of the wide registers.
TAVRIN_REALIGN void RgbaRowToYcAvx2(const uint8_t* rgba, int32_t width, YcPixel* out) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        PrefetchAhead(rgba + 4 * x);
        RgbaToYc8(rgba + 4 * x, &out[x].y);
    }
    x = RgbaToYcSteps(rgba, x, width, out);
    RgbaToYcPixels(rgba, x, width, out);
    _mm256_zeroupper();
}

TAVRIN_REALIGN void YcRowToRgbaAvx2(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba) {
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) YcToRgba16(&in[x].y, alpha_from + 4 * x, rgba + 4 * x);
    x = YcToRgbaSteps(in, x, width, alpha_from, rgba);
    YcToRgbaPixels(in, x, width, alpha_from, rgba);
    _mm256_zeroupper();
}
