// The mapping at 128 bits, for every program that maps pictures, in the build's 128-bit layer
// (core/layer.h): the stand-in host is built for SSE2, x86-64 always has it, and the playground
// has wasm SIMD.
#include "core/rgb_yc.h"

#include "core/rgb_yc_rule.h"

YcPixel RgbToYc(const uint8_t* rgb) { return PixelToYc(rgb); }

void YcToRgb(const YcPixel& pixel, uint8_t* rgb) { PixelToRgb(pixel, rgb); }

MappingCoefficients RgbYcCoefficients() {
    return MappingCoefficients{FRACTION_BITS,
                               {{Y_R, Y_G, Y_B}, {CB_R, CB_G, CB_B}, {CR_R, CR_G, CR_B}},
                               {{R_Y, 0, R_CR}, {G_Y, G_CB, G_CR}, {B_Y, B_CB, 0}}};
}

void RgbaRowToYcSse2(const uint8_t* rgba, int32_t width, YcPixel* out) {
    RgbaToYcPixels(rgba, RgbaToYcSteps(rgba, 0, width, out), width, out);
}

void YcRowToRgbaSse2(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba) {
    YcToRgbaPixels(in, YcToRgbaSteps(in, 0, width, alpha_from, rgba), width, alpha_from, rgba);
}

// Only RGBA rows take the vector steps (the frei0r adapter's frames, on every frame); RGB rows
// (pictures in the stand-in host) go pixel by pixel.
void RgbRowToYc(const uint8_t* rgb, int32_t channels, int32_t width, YcPixel* out) {
    if (channels == 4) return RgbaRowToYcSse2(rgb, width, out);
    for (int32_t x = 0; x < width; ++x) out[x] = PixelToYc(rgb + x * channels);
}

void YcRowToRgb(const YcPixel* in, int32_t width, uint8_t* rgb, int32_t channels) {
    if (channels == 4) return YcRowToRgbaSse2(in, width, rgb, rgb);
    for (int32_t x = 0; x < width; ++x) PixelToRgb(in[x], rgb + x * channels);
}

void YcRowToRgba(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba) {
    YcRowToRgbaSse2(in, width, alpha_from, rgba);
}

