// 8-bit RGB <-> YcPixel, the mapping every boundary that meets pictures uses: BT.601 luma weights
// at full range, y 0..4096 from black to white, cb and cr -2048..2048, in integer arithmetic
// (the rule and its equations: core/rgb_yc_rule.h). Every 8-bit colour comes back exactly, and
// no value of an int16 frame can overflow on the way.
#pragma once

#include <stdint.h>

#include "core/frame.h"

YcPixel RgbToYc(const uint8_t* rgb);
void YcToRgb(const YcPixel& pixel, uint8_t* rgb);

// The rule's fixed-point coefficients, for a boundary that computes it where this code cannot run
// (the OBS module's effect on the GPU): y, cb, cr = Round(to_value[i] . (r, g, b)) and
// r, g, b = Clamp8(Round(to_rgb[i] . (y, cb, cr))), where Round adds 2^(fraction_bits - 1) and
// shifts right arithmetically by fraction_bits.
struct MappingCoefficients {
    int32_t fraction_bits;
    int32_t to_value[3][3];
    int32_t to_rgb[3][3];
};
MappingCoefficients RgbYcCoefficients();

// A row of `width` pixels of `channels` bytes each (3 for RGB, 4 for RGBA), bit-exact with the
// functions above. A fourth (alpha) byte is ignored on the way in and keeps its value on the way
// out: it is left to the caller.
void RgbRowToYc(const uint8_t* rgb, int32_t channels, int32_t width, YcPixel* out);
void YcRowToRgb(const YcPixel* in, int32_t width, uint8_t* rgb, int32_t channels);
// The same into an RGBA row whose alpha bytes are copied from those of `alpha_from`, an RGBA row
// of the same width (the source picture of a frame, whose alpha passes unchanged).
void YcRowToRgba(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba);

// The RGBA rows of every width, bit-identical with one another, for a caller that chooses the
// width per frame: the 128-bit twins, which the functions above use; the 256-bit ones
// (core/rgb_yc_avx2.cpp), only where the processor and the system offer AVX2; and the 512-bit
// ones (core/rgb_yc_avx512.cpp), only where they offer the AVX-512 of the vector workers
// (WideIsa::AVX512, core/cpu_features.h).
void RgbaRowToYcSse2(const uint8_t* rgba, int32_t width, YcPixel* out);
void YcRowToRgbaSse2(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba);
void RgbaRowToYcAvx2(const uint8_t* rgba, int32_t width, YcPixel* out);
void YcRowToRgbaAvx2(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba);
void RgbaRowToYcAvx512(const uint8_t* rgba, int32_t width, YcPixel* out);
void YcRowToRgbaAvx512(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba);
// The same values, stored past the caches (non-temporal stores) in whole 64-byte lines: for rows
// that would leave the caches before anything reads them, whose lines it then need not read first.
void YcRowToRgbaAvx512Streamed(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba);

