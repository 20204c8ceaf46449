// The amount's rule. Built only where the build's 128-bit layer (core/layer.h) is the baseline:
// x86-64, with SSE2 everywhere, and WebAssembly, with wasm SIMD; the editor's 32-bit plug-in has
// no amount.
#include "core/amount.h"

#include <math.h>

#include "core/amount_steps.h"

double SettledAmount(double amount) {
    if (isnan(amount)) return AMOUNT_DEFAULT;
    return amount < 0.0 ? 0.0 : amount > 1.0 ? 1.0 : amount;
}

// amount * 4096 is exact; lround takes halves up and follows no rounding mode.
int32_t AmountWeight(double amount) { return int32_t(lround(SettledAmount(amount) * AMOUNT_WHOLE)); }

void BlendAmount(const YcPixel* in, YcPixel* filtered, size_t pixels, int32_t weight) {
    BlendSteps<Vec128>(in, filtered, pixels, weight);
}
