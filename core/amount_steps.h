// The amount's blend in vector steps, one template for every width; included only by the objects
// that instantiate it (core/amount.cpp at 128 bits, core/amount_avx2.cpp at 256,
// core/amount_avx512.cpp at 512), each built for its own instruction set, so everything here has
// internal linkage.
//
// The (filtered, in) pairs meet (w, 4096 - w) in one multiply-add: filtered * w + in * (4096 - w)
// is in * 4096 + (filtered - in) * w, exact in 32 bits, and since in * 4096 is a multiple of 4096
// the rounding and the shift give in plus the rule's term: the rule itself. The sum lies between
// in * 4096 and filtered * 4096, so the pack never saturates. The interleaves and the pack work
// within each 128-bit lane, so the pack puts every value back where it was read. The values after
// the last whole step go one at a time by the rule as written.
//
// A width V is one of the width layers (core/layer.h, core/layer_avx2.h, core/layer_avx512.h),
// whose operations are all the steps name.
#pragma once

#include "core/amount.h"
#include "core/layer.h"

namespace {

template <typename V>
inline void BlendSteps(const YcPixel* in, YcPixel* filtered, size_t pixels, int32_t weight) {
    const int16_t* from = &in->y;
    int16_t* to = &filtered->y;
    const size_t values = pixels * 3;
    const typename V::Int pair = V::Splat(int32_t(uint32_t(weight) | uint32_t(AMOUNT_WHOLE - weight) << 16));
    const typename V::Int half = V::Splat(AMOUNT_WHOLE / 2);
    size_t i = 0;
    constexpr size_t WORDS = V::WORDS;
    for (; i + WORDS <= values; i += WORDS) {
        const typename V::Int a = V::Load(from + i), f = V::Load(to + i);
        const typename V::Int low = V::MultiplyAdd(V::InterleaveLow(f, a), pair);
        const typename V::Int high = V::MultiplyAdd(V::InterleaveHigh(f, a), pair);
        V::Store(to + i, V::Pack(V::template ShiftRight<AMOUNT_SHIFT>(V::Add(low, half)),
                                 V::template ShiftRight<AMOUNT_SHIFT>(V::Add(high, half))));
    }
    for (; i < values; ++i) to[i] = BlendAmountValue(from[i], to[i], weight);
}

}  // namespace
