// The amount: a blend of the filtered values with the unfiltered ones, for the boundaries that
// offer it (the editor's plug-in keeps the editor's interface and has none). The one rule:
//   w   = lround(amount * 4096), the amount first settled to 0..1;
//   out = in + (((filtered - in) * w + 2048) >> 12), in 32 bits, the shift an arithmetic one (floor).
// The sum stays within +-2^28 and the result lies between in and filtered, so it fits 16 bits.
// At w = 0 every value comes back as it went in; w = 4096 leaves the filtered values as they are,
// and the boundaries skip the blend there (every amount from 1 - 1/8192 up).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/frame.h"

inline constexpr int32_t AMOUNT_SHIFT = 12;
inline constexpr int32_t AMOUNT_WHOLE = int32_t{1} << AMOUNT_SHIFT;  // the weight of amount 1
inline constexpr double AMOUNT_DEFAULT = 1.0;

// The amount in force for a value as given: NaN is the default, anything else is clamped to 0..1.
double SettledAmount(double amount);

// The weight 0..AMOUNT_WHOLE of an amount as given (settled first).
int32_t AmountWeight(double amount);

// The rule for one value, as written above; the vector forms' tails use it.
inline int16_t BlendAmountValue(int16_t in, int16_t filtered, int32_t weight) {
    return int16_t(in + (((int32_t{filtered} - in) * weight + AMOUNT_WHOLE / 2) >> AMOUNT_SHIFT));
}

// Blends `pixels` pixels of `filtered` (all three values of each) with `in`, in place, at `weight`
// 0..AMOUNT_WHOLE. A group that was copied, not filtered, stays as it is. Bit-exact with the rule
// above at any count; reads and writes no word past the last pixel.
void BlendAmount(const YcPixel* in, YcPixel* filtered, size_t pixels, int32_t weight);
// Its AVX2 and AVX-512 twins (core/amount_avx2.cpp, core/amount_avx512.cpp), bit-identical
// with it; each only where the processor and the system offer its width (the AVX-512 one: that of
// the vector workers, WideIsa::AVX512), and neither in the WebAssembly build.
void BlendAmountAvx2(const YcPixel* in, YcPixel* filtered, size_t pixels, int32_t weight);
void BlendAmountAvx512(const YcPixel* in, YcPixel* filtered, size_t pixels, int32_t weight);
