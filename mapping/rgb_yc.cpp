#include "mapping/rgb_yc.h"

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

void RgbRowToYc(const uint8_t* rgb, int32_t channels, int32_t width, YcPixel* out) {
    for (int32_t x = 0; x < width; ++x) out[x] = RgbToYc(rgb + x * channels);
}

void YcRowToRgb(const YcPixel* in, int32_t width, uint8_t* rgb, int32_t channels) {
    for (int32_t x = 0; x < width; ++x) YcToRgb(in[x], rgb + x * channels);
}
