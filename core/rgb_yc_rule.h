// The mapping's one rule, for the objects that compute it: the fixed-point coefficients, the
// per-pixel functions, and the 128-bit RGBA row steps. Included by rgb_yc.cpp (the SSE2 rows),
// rgb_yc_avx2.cpp and rgb_yc_avx512.cpp (whose wider steps form the same sums in their own order,
// and which take these steps for a row's last pixels), each built for its own instruction set: everything here has
// internal linkage, so that every object keeps its own copy and the linker never trades one for
// the other.
//
// BT.601 luma weights at full range, y 0..4096 from black to white, cb and cr -2048..2048,
//   y = 4096 (0.299 R + 0.587 G + 0.114 B),  cb = 4096 (B - Y) / 1.772,  cr = 4096 (R - Y) / 1.402
// (R, G, B, Y as fractions of full scale), each rounded to the nearest integer; the way back
// inverts these equations, rounds and clamps to 0..255. Integer arithmetic with 16 fraction bits:
// every 8-bit colour comes back exactly, and no value of an int16 frame can overflow on the way.
//
// The row steps are bit-exact with the per-pixel functions: the same fixed-point sums, formed
// exactly in 32-bit lanes by pair multiply-adds, the same rounding shift, and clamping by the
// saturating packs. Every shuffle and pack works within a 128-bit lane. Loads and stores stay
// inside the row's own pixels. The 128-bit steps are written in the build's 128-bit layer
// (core/layer.h) and name no instruction of their own.
#pragma once

#include <stdint.h>

#include <initializer_list>

#include "core/frame.h"
#include "core/layer.h"

namespace {

constexpr int FRACTION_BITS = 16;
constexpr int32_t HALF = 1 << (FRACTION_BITS - 1);

constexpr double KR = 0.299, KB = 0.114, KG = 1.0 - KR - KB;
constexpr double CB_SCALE = 2.0 * (1.0 - KB);  // 1.772: B - Y spans -0.886..0.886
constexpr double CR_SCALE = 2.0 * (1.0 - KR);  // 1.402

// A real coefficient as an integer with FRACTION_BITS fraction bits, rounded; evaluated by the
// compiler only, so no floating point runs in the mapping.
constexpr int32_t Fixed(double v) {
    const double scaled = v * (1 << FRACTION_BITS);
    return static_cast<int32_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
}

// RGB (0..255) to values: 4096/255 per step times the weights.
constexpr double TO_VALUE = 4096.0 / 255.0;
constexpr int32_t Y_R = Fixed(TO_VALUE * KR), Y_G = Fixed(TO_VALUE * KG), Y_B = Fixed(TO_VALUE * KB);
constexpr int32_t CB_R = Fixed(-TO_VALUE * KR / CB_SCALE), CB_G = Fixed(-TO_VALUE * KG / CB_SCALE),
                  CB_B = Fixed(TO_VALUE * (1.0 - KB) / CB_SCALE);
constexpr int32_t CR_R = Fixed(TO_VALUE * (1.0 - KR) / CR_SCALE), CR_G = Fixed(-TO_VALUE * KG / CR_SCALE),
                  CR_B = Fixed(-TO_VALUE * KB / CR_SCALE);

// Values to RGB: R = Y + Cr', B = Y + Cb', G = (Y - KR R - KB B) / KG, 255/4096 per value.
constexpr double TO_RGB = 255.0 / 4096.0;
constexpr int32_t R_Y = Fixed(TO_RGB), R_CR = Fixed(TO_RGB * CR_SCALE);
constexpr int32_t B_Y = Fixed(TO_RGB), B_CB = Fixed(TO_RGB * CB_SCALE);
constexpr int32_t G_Y = Fixed(TO_RGB), G_CB = Fixed(-TO_RGB * KB * CB_SCALE / KG),
                  G_CR = Fixed(-TO_RGB * KR * CR_SCALE / KG);

// The largest sum any int16 input can form stays inside int32.
static_assert(int64_t{32768} * (R_Y + R_CR) < INT32_MAX && int64_t{32768} * (B_Y + B_CB) < INT32_MAX &&
                  int64_t{32768} * (G_Y - G_CB - G_CR) < INT32_MAX,
              "the way back fits in 32 bits");

// Rounds a fixed-point sum to the nearest integer, halves up (the shift of a negative sum floors).
TAVRIN_INLINE int32_t Round(int32_t fixed) { return (fixed + HALF) >> FRACTION_BITS; }

TAVRIN_INLINE uint8_t Clamp8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The per-pixel rule.
TAVRIN_INLINE YcPixel PixelToYc(const uint8_t* rgb) {
    const int32_t r = rgb[0], g = rgb[1], b = rgb[2];
    return YcPixel{static_cast<int16_t>(Round(Y_R * r + Y_G * g + Y_B * b)),
                   static_cast<int16_t>(Round(CB_R * r + CB_G * g + CB_B * b)),
                   static_cast<int16_t>(Round(CR_R * r + CR_G * g + CR_B * b))};
}

TAVRIN_INLINE void PixelToRgb(const YcPixel& pixel, uint8_t* rgb) {
    const int32_t y = pixel.y, cb = pixel.cb, cr = pixel.cr;
    rgb[0] = Clamp8(Round(R_Y * y + R_CR * cr));
    rgb[1] = Clamp8(Round(G_Y * y + G_CB * cb + G_CR * cr));
    rgb[2] = Clamp8(Round(B_Y * y + B_CB * cb));
}

// 16-bit lanes (2 per 32-bit output lane) of pair coefficients for one 128-bit lane, as constant
// integer arrays that are loaded per row: nothing runs at load time.
struct Pairs {
    alignas(16) int16_t lanes[8];
};

// A coefficient c as c = 256 hi + lo with lo in 0..255: hi and lo each fit a 16-bit lane, and
// 256 (hi . v) + (lo . v) is c . v exactly.
constexpr int16_t Hi(int32_t c) { return static_cast<int16_t>(c >> 8); }
constexpr int16_t Lo(int32_t c) { return static_cast<int16_t>(c & 0xFF); }

// The way in: output lanes y0 cb0 cr0 y1 | cb1 cr1 y2 cb2 | cr2 y3 cb3 cr3 meet pairs (r, g) and
// (b, 2) of their pixel. The constant 2 meets 0 in the high part and HALF / 2 in the low one, so
// that the rounding half comes with the products.
constexpr int32_t IN_R[3] = {Y_R, CB_R, CR_R}, IN_G[3] = {Y_G, CB_G, CR_G}, IN_B[3] = {Y_B, CB_B, CR_B};
constexpr int16_t IN_CONSTANT = 2, IN_HALF_PER_CONSTANT = HALF / IN_CONSTANT;
constexpr Pairs InPairs(int first_channel, bool rg, bool hi) {
    Pairs p{};
    for (int lane = 0; lane < 4; ++lane) {
        const int c = (first_channel + lane) % 3;
        const int32_t a = rg ? IN_R[c] : IN_B[c];
        p.lanes[2 * lane] = hi ? Hi(a) : Lo(a);
        p.lanes[2 * lane + 1] = rg ? (hi ? Hi(IN_G[c]) : Lo(IN_G[c])) : hi ? 0 : IN_HALF_PER_CONSTANT;
    }
    return p;
}
constexpr Pairs IN_PAIRS[3][4] = {
    {InPairs(0, true, true), InPairs(0, true, false), InPairs(0, false, true), InPairs(0, false, false)},
    {InPairs(1, true, true), InPairs(1, true, false), InPairs(1, false, true), InPairs(1, false, false)},
    {InPairs(2, true, true), InPairs(2, true, false), InPairs(2, false, true), InPairs(2, false, false)},
};

// The way out: lanes R G B A of one pixel meet its pairs (y, cb) and (cr, anything).
constexpr Pairs OUT_Y_CB = {{R_Y, 0, G_Y, G_CB, B_Y, B_CB, 0, 0}};
constexpr Pairs OUT_CR = {{R_CR, 0, G_CR, 0, 0, 0, 0, 0}};
static_assert(R_Y < 32768 && G_Y < 32768 && B_Y < 32768 && B_CB < 32768 && R_CR < 32768 && G_CB > -32768 &&
                  G_CR > -32768,
              "the way back's coefficients fit 16-bit lanes");

TAVRIN_INLINE Vec128::Int LoadPairs(const Pairs& p) { return Vec128::LoadPairs(p.lanes); }

// A frame's source rows come from memory, read for the first time: asking for them a few KB
// ahead of the multiply-adds overlaps the wait with the work (measured at 1080p on one thread:
// 5-7% of a frame through tavrin.so). A prefetch never faults, wherever it points.
constexpr uintptr_t PREFETCH_BYTES = 4096;
TAVRIN_INLINE void PrefetchAhead(const uint8_t* rgba) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(rgba) + PREFETCH_BYTES), 0, 3);
}

// The row steps take four pixels at a time.
constexpr int32_t STEP_PIXELS = 4;

// Lanes of one output vector from the broadcast pairs of its pixels. k: the pairs (r, g) hi,
// (r, g) lo, (b, 2) hi, (b, 2) lo of the vector's lanes; the sum has its rounding half already.
TAVRIN_INLINE Vec128::Int InLanes(Vec128::Int rg, Vec128::Int b2, const Vec128::Int (&k)[4]) {
    using V = Vec128;
    const V::Int hi = V::Add(V::MultiplyAdd(rg, k[0]), V::MultiplyAdd(b2, k[2]));
    const V::Int lo = V::Add(V::MultiplyAdd(rg, k[1]), V::MultiplyAdd(b2, k[3]));
    return V::ShiftRight<FRACTION_BITS>(V::Add(V::ShiftLeft<8>(hi), lo));
}

// RGBA to values from pixel x on, as many whole steps as fit; returns the first pixel left.
TAVRIN_INLINE int32_t RgbaToYcSteps(const uint8_t* rgba, int32_t x, int32_t width, YcPixel* out) {
    using V = Vec128;
    V::Int k[3][4];
    for (int v = 0; v < 3; ++v)
        for (int i = 0; i < 4; ++i) k[v][i] = LoadPairs(IN_PAIRS[v][i]);
    const V::Int low_byte = V::Splat(0xFF), constant = V::Splat(IN_CONSTANT << 16);
    for (; x + STEP_PIXELS <= width; x += STEP_PIXELS) {
        PrefetchAhead(rgba + 4 * x);
        const V::Int px = V::Load(rgba + 4 * x);
        // Per pixel: (r, g) and (b, 2) as two 16-bit lanes of a 32-bit lane.
        const V::Int rg = V::Or(V::And(px, low_byte), V::ShiftLeft<16>(V::And(V::ShiftRightLogical<8>(px), low_byte)));
        const V::Int b2 = V::Or(V::And(V::ShiftRightLogical<16>(px), low_byte), constant);
        const V::Int v0 = InLanes(V::Shuffle32<0, 0, 0, 1>(rg), V::Shuffle32<0, 0, 0, 1>(b2), k[0]);
        const V::Int v1 = InLanes(V::Shuffle32<1, 1, 2, 2>(rg), V::Shuffle32<1, 1, 2, 2>(b2), k[1]);
        const V::Int v2 = InLanes(V::Shuffle32<2, 3, 3, 3>(rg), V::Shuffle32<2, 3, 3, 3>(b2), k[2]);
        // Twelve values, y0 cb0 cr0 y1 ... cr3.
        int16_t* const words = &out[x].y;
        V::Store(words, V::Pack(v0, v1));
        V::StoreShort<4>(words + 8, V::Pack(v2, v2));
    }
    return x;
}

// Values to RGBA from pixel x on, alpha bytes from `alpha_from` (an RGBA row of the same width,
// which may be `rgba` itself); returns the first pixel left.
TAVRIN_INLINE int32_t YcToRgbaSteps(const YcPixel* in, int32_t x, int32_t width, const uint8_t* alpha_from, uint8_t* rgba) {
    using V = Vec128;
    const V::Int y_cb = LoadPairs(OUT_Y_CB), cr = LoadPairs(OUT_CR);
    const V::Int alpha = V::Splat(static_cast<int32_t>(0xFF000000u)), half = V::Splat(HALF);
    auto pixel = [&](V::Int pair_y_cb, V::Int pair_cr) {
        return V::ShiftRight<FRACTION_BITS>(V::Add(V::Add(V::MultiplyAdd(pair_y_cb, y_cb), V::MultiplyAdd(pair_cr, cr)), half));
    };
    for (; x + STEP_PIXELS <= width; x += STEP_PIXELS) {
        // Words 0..7 and 8..11 of the four pixels, and both moved down one word, so that every
        // pixel's (y, cb) and (cr, next) pairs sit in some 32-bit lane.
        const int16_t* const words = &in[x].y;
        const V::Int a = V::Load(words);
        const V::Int c = V::LoadShort<4>(words + 8);
        const V::Int b = V::DropFirstWord(a), d = V::DropFirstWord(c);
        const V::Int p0 = pixel(V::Shuffle32<0, 0, 0, 0>(a), V::Shuffle32<1, 1, 1, 1>(a));
        const V::Int p1 = pixel(V::Shuffle32<1, 1, 1, 1>(b), V::Shuffle32<2, 2, 2, 2>(b));
        const V::Int p2 = pixel(V::Shuffle32<3, 3, 3, 3>(a), V::Shuffle32<0, 0, 0, 0>(c));
        const V::Int p3 = pixel(V::Shuffle32<0, 0, 0, 0>(d), V::Shuffle32<1, 1, 1, 1>(d));
        const V::Int bytes = V::PackUnsignedBytes(V::Pack(p0, p1), V::Pack(p2, p3));
        const V::Int kept = V::Load(alpha_from + 4 * x);
        V::Store(rgba + 4 * x, V::Select(alpha, kept, bytes));
    }
    return x;
}

// What the wider rows share: their pairs, and their split of the way in's coefficients and the
// way out's constant, with which each 32-bit lane holds one pixel.
// Two 16-bit lanes (low, high) as the 32-bit lane they fill.
constexpr int32_t Pair(int32_t low, int32_t high) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                                static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16);
}

// The way in. A coefficient c is 128 h + l with l in 0..127, so that c v = h (128 v) + l v with
// every factor inside a 16-bit lane (|h| < 4900, |128 v| <= 32640). The weights of cb and of cr
// each sum to zero, so those values are sums over (r - b, g - b) alone, two pairs; y meets three:
// (128 r, 128 g) with (h_r, h_g), (r, g) with (l_r, l_g), and (128 b, b) with (h_b, l_b).
constexpr int32_t High7(int32_t c) { return c >> 7; }
constexpr int32_t Low7(int32_t c) { return c & 127; }

static_assert(CB_R + CB_G + CB_B == 0 && CR_R + CR_G + CR_B == 0, "cb and cr weigh only differences");

constexpr bool UpperPartsFit() {
    for (const int32_t c : {Y_R, Y_G, Y_B, CB_R, CB_G, CR_R, CR_G})
        if (High7(c) < -32768 || High7(c) > 32767) return false;
    return true;
}
static_assert(UpperPartsFit(), "the way in's upper parts fit 16-bit lanes");

// R, G and B weigh y alike: a pixel's (y, 2) pair meets (weight, HALF / 2) once, which gives its
// half too, and its (cb, cr) pair meets each colour's weights.
static_assert(R_Y == G_Y && G_Y == B_Y, "one weight of y for every colour");
constexpr int16_t OUT_CONSTANT = 2;

constexpr int8_t Z = -128;  // a byte shuffle's index that gives a zero byte

// The pixels no whole step takes, one at a time.
TAVRIN_INLINE void RgbaToYcPixels(const uint8_t* rgba, int32_t x, int32_t width, YcPixel* out) {
    for (; x < width; ++x) out[x] = PixelToYc(rgba + 4 * x);
}

TAVRIN_INLINE void YcToRgbaPixels(const YcPixel* in, int32_t x, int32_t width, const uint8_t* alpha_from, uint8_t* rgba) {
    for (; x < width; ++x) {
        PixelToRgb(in[x], rgba + 4 * x);
        rgba[4 * x + 3] = alpha_from[4 * x + 3];
    }
}

}  // namespace
