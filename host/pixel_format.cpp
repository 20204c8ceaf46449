#include "host/pixel_format.h"

#include <math.h>

namespace {

const double KR = 0.299, KB = 0.114, KG = 1.0 - KR - KB;
const double CB_SCALE = 2.0 * (1.0 - KB);  // 1.772: B - Y spans -0.886..0.886
const double CR_SCALE = 2.0 * (1.0 - KR);  // 1.402

int16_t Round16(double v) { return static_cast<int16_t>(lround(v)); }

uint8_t Clamp8(double v) { return v <= 0 ? 0 : v >= 255 ? 255 : static_cast<uint8_t>(lround(v)); }

// num / den rounded, halves away from zero; den > 0.
int64_t RoundDivide(int64_t num, int64_t den) { return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den); }

}  // namespace

YcPixel RgbToYc(const uint8_t* rgb) {
    const double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
    const double y = KR * r + KG * g + KB * b;
    return YcPixel{Round16(4096 * y), Round16(4096 * (b - y) / CB_SCALE), Round16(4096 * (r - y) / CR_SCALE)};
}

void YcToRgb(const YcPixel& pixel, uint8_t* rgb) {
    const double y = pixel.y / 4096.0, cb = pixel.cb * CB_SCALE / 4096.0, cr = pixel.cr * CR_SCALE / 4096.0;
    const double r = y + cr, b = y + cb;  // cr = R - Y, cb = B - Y
    const double g = (y - KR * r - KB * b) / KG;
    rgb[0] = Clamp8(255 * r);
    rgb[1] = Clamp8(255 * g);
    rgb[2] = Clamp8(255 * b);
}

SampleMapping Y4mSampleMapping(int32_t bits, bool full_range) {
    const int32_t max_sample = (1 << bits) - 1, scale = 1 << (bits - 8);
    if (full_range) return SampleMapping{{0, max_sample}, {1 << (bits - 1), max_sample}, max_sample};
    return SampleMapping{{16 * scale, 219 * scale}, {128 * scale, 224 * scale}, max_sample};
}

int16_t SampleToValue(int32_t sample, const SampleRange& range) {
    return static_cast<int16_t>(RoundDivide(int64_t{sample - range.offset} * 4096, range.span));
}

int32_t ValueToSample(int32_t sum, int32_t count, const SampleRange& range, int32_t max_sample) {
    const int64_t s = range.offset + RoundDivide(int64_t{sum} * range.span, int64_t{4096} * count);
    return static_cast<int32_t>(s < 0 ? 0 : s > max_sample ? max_sample : s);
}
