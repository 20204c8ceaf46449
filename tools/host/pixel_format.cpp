/*
 * Scales file samples to and from 4096-step values in integer arithmetic, with both directions
 * driven by the same offset and span.
 */
#include "tools/host/pixel_format.h"

namespace {

// num / den rounded, halves away from zero; den > 0.
int64_t RoundDivide(int64_t num, int64_t den) { return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den); }

}  // namespace

SampleMapping Y4mSampleMapping(int32_t bits, bool full_range) {
    const int32_t max_sample = (1 << bits) - 1, scale = 1 << (bits - 8);
    if (full_range) return SampleMapping{{0, max_sample}, {1 << (bits - 1), max_sample}, max_sample};
    return SampleMapping{{16 * scale, 219 * scale}, {128 * scale, 224 * scale}, max_sample};
}

int16_t SampleToValue(int32_t sample, const SampleRange& range) {
    return static_cast<int16_t>(RoundDivide(int64_t{sample - range.offset} * 4096, range.span));
}

int32_t ValueToSample(int32_t sum, int32_t count, const SampleRange& range, int32_t max_sample) {
    // Dividing by 4096 * count averages and scales in one step: for luma {16, 219}, a sum of 4114
    // over 2 values gives 16 + 110 = 126.
    const int64_t s = range.offset + RoundDivide(int64_t{sum} * range.span, int64_t{4096} * count);
    return static_cast<int32_t>(s < 0 ? 0 : s > max_sample ? max_sample : s);
}
