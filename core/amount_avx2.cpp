// The amount's blend at 256 bits, sixteen values a step (core/amount_steps.h); the only file of
// the amount built for AVX2.
#include "core/amount_steps.h"
#include "core/layer_avx2.h"

void BlendAmountAvx2(const YcPixel* in, YcPixel* filtered, size_t pixels, int32_t weight) {
    BlendSteps<Vec256>(in, filtered, pixels, weight);
}
