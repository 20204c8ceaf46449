#include "tests/reference.h"

#include <math.h>

#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "the vector rule's model needs single-precision SSE arithmetic: build it with -msse2 -mfpmath=sse"
#endif

namespace {

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

int16_t Channel(const YcPixel& p, int32_t channel) { return channel == 0 ? p.y : channel == 1 ? p.cb : p.cr; }

int16_t& Channel(YcPixel& p, int32_t channel) { return channel == 0 ? p.y : channel == 1 ? p.cb : p.cr; }

}  // namespace

int16_t ReferenceIntegerRule(int32_t sum, int32_t divisor) {
    const int32_t q = sum / divisor;  // C++ division truncates toward zero
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(q) & 0xFFFFu));
}

int16_t ReferenceVectorRule(int32_t sum, int32_t divisor) {
    const float scale = static_cast<float>(1.0 / static_cast<double>(divisor));
    const float f = static_cast<float>(sum);
    const float p = f * scale;
    // Ties to even by hand, independent of any rounding mode: p is exact in double, and so is its
    // distance to the integer below it.
    const double below = floor(static_cast<double>(p));
    const double fraction = static_cast<double>(p) - below;
    double r = below;
    if (fraction > 0.5 || (fraction == 0.5 && fmod(below, 2.0) != 0.0)) r = below + 1.0;
    return static_cast<int16_t>(r < -32768.0 ? -32768 : r > 32767.0 ? 32767 : static_cast<int32_t>(r));
}

int32_t ReferenceSum(const YcPixel* image, int32_t width, int32_t height, int32_t stride, int32_t x, int32_t y,
                     int32_t channel, const int32_t* kernel) {
    int64_t sum = 0;
    for (int32_t row = 0; row < 3; ++row) {
        for (int32_t col = 0; col < 3; ++col) {
            const int32_t nx = Clamp(x + col - 1, 0, width - 1);
            const int32_t ny = Clamp(y + row - 1, 0, height - 1);
            sum += int64_t{kernel[3 * row + col]} * Channel(image[int64_t{ny} * stride + nx], channel);
        }
    }
    return static_cast<int32_t>(sum);
}

void ReferenceFilter(const YcPixel* image, int32_t width, int32_t height, int32_t stride, const int32_t* tracks,
                     bool filter_y, bool filter_cbcr, Rule rule, YcPixel* out) {
    const int32_t divisor = tracks[9];
    int16_t (*const divide)(int32_t, int32_t) = rule == Rule::Vector ? ReferenceVectorRule : ReferenceIntegerRule;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const YcPixel& source = image[int64_t{y} * stride + x];
            YcPixel& target = out[int64_t{y} * stride + x];
            for (int32_t c = 0; c < 3; ++c) {
                const bool filtered = c == 0 ? filter_y : filter_cbcr;
                Channel(target, c) = filtered
                    ? divide(ReferenceSum(image, width, height, stride, x, y, c, tracks), divisor)
                    : Channel(source, c);
            }
        }
    }
}

int32_t ReferenceAmountWeight(double amount) {
    if (amount != amount) amount = 1.0;
    amount = amount < 0.0 ? 0.0 : amount > 1.0 ? 1.0 : amount;
    const double scaled = amount * 4096.0;  // exact: a power of two
    const double whole = floor(scaled);
    return static_cast<int32_t>(whole) + (scaled - whole >= 0.5 ? 1 : 0);
}

int16_t ReferenceBlend(int16_t in, int16_t filtered, int32_t weight) {
    const int64_t numerator = (int64_t{filtered} - in) * weight + 2048;
    int64_t quotient = numerator / 4096;  // truncates toward zero: one less below zero unless exact
    if (numerator % 4096 != 0 && numerator < 0) quotient -= 1;
    return static_cast<int16_t>(in + quotient);
}
