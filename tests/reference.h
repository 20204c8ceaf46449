// Reference models of the filter rules, written plainly and independently of the workers: every
// neighbour clamped on its own, every value divided on its own. Expected values in the tests come
// from here (or from hand computation), never from the code under test.
#pragma once

#include <stdint.h>

#include "boundaries/editor/host_api.h"

// The integer rule: S / d truncated toward zero, low 16 bits kept.
int16_t ReferenceIntegerRule(int32_t sum, int32_t divisor);

// The vector rounding rule, one value at a time, each step one IEEE single-precision operation:
// F = float(S), P = F * float(1.0 / double(d)), P rounded to the nearest integer with ties to even,
// saturated to -32768..32767. Call it under the default rounding mode: the conversion and the
// products follow MXCSR, as they must for the model to be the rule.
int16_t ReferenceVectorRule(int32_t sum, int32_t divisor);

enum class Rule { Integer, Vector };

// The exact 3x3 sum S for channel `channel` (0 y, 1 cb, 2 cr) of pixel (x, y) of `image`, with the
// edge rule applied per neighbour. `kernel` is k00..k22.
int32_t ReferenceSum(const YcPixel* image, int32_t width, int32_t height, int32_t stride, int32_t x, int32_t y,
                     int32_t channel, const int32_t* kernel);

// Writes into `out` (same geometry as `image`) what the filter must store: words 0..3*width-1 of
// every row; the filtered channels by `rule`, the others copied. The pixels beyond `width` are left
// as they are.
void ReferenceFilter(const YcPixel* image, int32_t width, int32_t height, int32_t stride, const int32_t* tracks,
                     bool filter_y, bool filter_cbcr, Rule rule, YcPixel* out);

// The amount's weight 0..4096: NaN counts as 1, anything else is clamped to 0..1, and the exact
// product amount * 4096 is rounded to the nearest integer, halves up.
int32_t ReferenceAmountWeight(double amount);

// One value blended at `weight`: in + floor(((filtered - in) * weight + 2048) / 4096).
int16_t ReferenceBlend(int16_t in, int16_t filtered, int32_t weight);
