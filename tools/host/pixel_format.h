// The host's frames hold YcPixel values: y 0..4096 from black to white, cb and cr -2048..2048.
// Pictures are mapped by core/rgb_yc.h, shared with the frei0r adapter.
//
// Y4M samples are mapped linearly: value = 4096 (sample - offset) / span, rounded (halves away
// from zero); the way back rounds and clamps to the sample range. Samples outside the nominal
// range (footroom, headroom) keep their distance, so an unfiltered frame comes back unchanged.
#pragma once

#include <stdint.h>

#include "core/rgb_yc.h"
#include "boundaries/editor/host_api.h"

struct SampleRange {
    int32_t offset;  // the sample of value 0: black, or no colour difference
    int32_t span;    // samples from black to white, or from -2048 to 2048
};

struct SampleMapping {
    SampleRange luma, chroma;
    int32_t max_sample;
};

// Limited range (the default): 8-bit Y 16..235 and Cb/Cr 16..240, 16-bit the same times 256.
// Full range: 0..2^bits-1, colour difference centred on 2^(bits-1).
SampleMapping Y4mSampleMapping(int32_t bits, bool full_range);

int16_t SampleToValue(int32_t sample, const SampleRange& range);
// The sample for the mean of `count` values whose sum is `sum`, rounded once.
int32_t ValueToSample(int32_t sum, int32_t count, const SampleRange& range, int32_t max_sample);
