// The amount's blend at 512 bits, thirty-two values a step (core/amount_steps.h); the only file
// of the amount built for AVX-512.

// GCC 12's AVX-512 headers start some intrinsics from a vector initialised with itself, which its
// own warning takes for an uninitialised one, as in the AVX-512 workers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "core/amount_steps.h"
#include "core/layer_avx512.h"

void BlendAmountAvx512(const YcPixel* in, YcPixel* filtered, size_t pixels, int32_t weight) {
    BlendSteps<Vec512>(in, filtered, pixels, weight);
}
