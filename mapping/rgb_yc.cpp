#include "mapping/rgb_yc.h"

// Every program that maps pictures runs on SSE2: the stand-in host is built for it, and x86-64
// always has it.
#if !defined(__SSE2__)
#error "the mapping's rows need SSE2: build it with -msse2"
#endif

#include <emmintrin.h>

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
inline int32_t Round(int32_t fixed) { return (fixed + HALF) >> FRACTION_BITS; }

inline uint8_t Clamp8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

YcPixel RgbToYc(const uint8_t* rgb) {
    const int32_t r = rgb[0], g = rgb[1], b = rgb[2];
    return YcPixel{static_cast<int16_t>(Round(Y_R * r + Y_G * g + Y_B * b)),
                   static_cast<int16_t>(Round(CB_R * r + CB_G * g + CB_B * b)),
                   static_cast<int16_t>(Round(CR_R * r + CR_G * g + CR_B * b))};
}

void YcToRgb(const YcPixel& pixel, uint8_t* rgb) {
    const int32_t y = pixel.y, cb = pixel.cb, cr = pixel.cr;
    rgb[0] = Clamp8(Round(R_Y * y + R_CR * cr));
    rgb[1] = Clamp8(Round(G_Y * y + G_CB * cb + G_CR * cr));
    rgb[2] = Clamp8(Round(B_Y * y + B_CB * cb));
}

// Four pixels at a time, bit-exact with the functions above: the same fixed-point sums, formed
// exactly in 32-bit lanes by pair multiply-adds, the same rounding shift, and clamping by the
// saturating packs. Only RGBA rows take this way (the frei0r adapter's frames, on every frame);
// RGB rows (pictures in the stand-in host) go pixel by pixel. Loads and stores stay inside the
// row's own pixels.
namespace {

// 16-bit lanes (2 per 32-bit output lane) of pair coefficients, as constant integer arrays that
// are loaded per row: nothing runs at load time.
struct Pairs {
    alignas(16) int16_t lanes[8];
};

// A coefficient c as c = 256 hi + lo with lo in 0..255: hi and lo each fit a 16-bit lane, and
// 256 (hi . v) + (lo . v) is c . v exactly.
constexpr int16_t Hi(int32_t c) { return static_cast<int16_t>(c >> 8); }
constexpr int16_t Lo(int32_t c) { return static_cast<int16_t>(c & 0xFF); }

// The way in: output lanes y0 cb0 cr0 y1 | cb1 cr1 y2 cb2 | cr2 y3 cb3 cr3 meet pairs (r, g) and
// (b, 0) of their pixel.
constexpr int32_t IN_R[3] = {Y_R, CB_R, CR_R}, IN_G[3] = {Y_G, CB_G, CR_G}, IN_B[3] = {Y_B, CB_B, CR_B};
constexpr Pairs InPairs(int first_channel, bool rg, bool hi) {
    Pairs p{};
    for (int lane = 0; lane < 4; ++lane) {
        const int c = (first_channel + lane) % 3;
        const int32_t a = rg ? IN_R[c] : IN_B[c], b = rg ? IN_G[c] : 0;
        p.lanes[2 * lane] = hi ? Hi(a) : Lo(a);
        p.lanes[2 * lane + 1] = hi ? Hi(b) : Lo(b);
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

inline __m128i LoadPairs(const Pairs& p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p.lanes)); }

inline __m128i RoundLanes(__m128i fixed) {
    return _mm_srai_epi32(_mm_add_epi32(fixed, _mm_set1_epi32(HALF)), FRACTION_BITS);
}

// Lanes of one output vector from the broadcast pairs of its pixels. k: the pairs (r, g) hi,
// (r, g) lo, (b, 0) hi, (b, 0) lo of the vector's lanes.
inline __m128i InLanes(__m128i rg, __m128i b0, const __m128i (&k)[4]) {
    const __m128i hi = _mm_add_epi32(_mm_madd_epi16(rg, k[0]), _mm_madd_epi16(b0, k[2]));
    const __m128i lo = _mm_add_epi32(_mm_madd_epi16(rg, k[1]), _mm_madd_epi16(b0, k[3]));
    return RoundLanes(_mm_add_epi32(_mm_slli_epi32(hi, 8), lo));
}

void RgbaToYcSse2(const uint8_t* rgba, int32_t width, YcPixel* out) {
    __m128i k[3][4];
    for (int v = 0; v < 3; ++v)
        for (int i = 0; i < 4; ++i) k[v][i] = LoadPairs(IN_PAIRS[v][i]);
    const __m128i low_byte = _mm_set1_epi32(0xFF);
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 4 * x));
        // Per pixel: (r, g) and (b, 0) as two 16-bit lanes of a 32-bit lane.
        const __m128i rg = _mm_or_si128(_mm_and_si128(px, low_byte),
                                        _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(px, 8), low_byte), 16));
        const __m128i b0 = _mm_and_si128(_mm_srli_epi32(px, 16), low_byte);
        const __m128i v0 = InLanes(_mm_shuffle_epi32(rg, _MM_SHUFFLE(1, 0, 0, 0)),
                                   _mm_shuffle_epi32(b0, _MM_SHUFFLE(1, 0, 0, 0)), k[0]);
        const __m128i v1 = InLanes(_mm_shuffle_epi32(rg, _MM_SHUFFLE(2, 2, 1, 1)),
                                   _mm_shuffle_epi32(b0, _MM_SHUFFLE(2, 2, 1, 1)), k[1]);
        const __m128i v2 = InLanes(_mm_shuffle_epi32(rg, _MM_SHUFFLE(3, 3, 3, 2)),
                                   _mm_shuffle_epi32(b0, _MM_SHUFFLE(3, 3, 3, 2)), k[2]);
        // Twelve values, y0 cb0 cr0 y1 ... cr3: 24 bytes, stored as 16 and 8.
        int16_t* words = &out[x].y;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words), _mm_packs_epi32(v0, v1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(words + 8), _mm_packs_epi32(v2, v2));
    }
    for (; x < width; ++x) out[x] = RgbToYc(rgba + 4 * x);
}

// Alpha bytes come from `alpha_from`, an RGBA row of the same width (which may be `rgba` itself).
void YcToRgbaSse2(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba) {
    const __m128i y_cb = LoadPairs(OUT_Y_CB), cr = LoadPairs(OUT_CR);
    const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    auto pixel = [&](__m128i pair_y_cb, __m128i pair_cr) {
        return RoundLanes(_mm_add_epi32(_mm_madd_epi16(pair_y_cb, y_cb), _mm_madd_epi16(pair_cr, cr)));
    };
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const int16_t* words = &in[x].y;
        // Words 0..7 and 8..11 of the four pixels, and both moved down one word, so that every
        // pixel's (y, cb) and (cr, next) pairs sit in some 32-bit lane.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
        const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(words + 8));
        const __m128i b = _mm_srli_si128(a, 2), d = _mm_srli_si128(c, 2);
        const __m128i p0 = pixel(_mm_shuffle_epi32(a, 0x00), _mm_shuffle_epi32(a, 0x55));
        const __m128i p1 = pixel(_mm_shuffle_epi32(b, 0x55), _mm_shuffle_epi32(b, 0xAA));
        const __m128i p2 = pixel(_mm_shuffle_epi32(a, 0xFF), _mm_shuffle_epi32(c, 0x00));
        const __m128i p3 = pixel(_mm_shuffle_epi32(d, 0x00), _mm_shuffle_epi32(d, 0x55));
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
        const __m128i kept = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha_from + 4 * x)), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + 4 * x), _mm_or_si128(_mm_andnot_si128(alpha, bytes), kept));
    }
    for (; x < width; ++x) {
        YcToRgb(in[x], rgba + 4 * x);
        rgba[4 * x + 3] = alpha_from[4 * x + 3];
    }
}

}  // namespace

void RgbRowToYc(const uint8_t* rgb, int32_t channels, int32_t width, YcPixel* out) {
    if (channels == 4) return RgbaToYcSse2(rgb, width, out);
    for (int32_t x = 0; x < width; ++x) out[x] = RgbToYc(rgb + x * channels);
}

void YcRowToRgb(const YcPixel* in, int32_t width, uint8_t* rgb, int32_t channels) {
    if (channels == 4) return YcToRgbaSse2(in, width, rgb, rgb);
    for (int32_t x = 0; x < width; ++x) YcToRgb(in[x], rgb + x * channels);
}

void YcRowToRgba(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba) {
    YcToRgbaSse2(in, width, alpha_from, rgba);
}
