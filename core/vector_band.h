// The vector rule's one band routine and piece template, for each vector width. Included only by
// the worker objects, each built for its own instruction set: everything here has internal
// linkage, so that every object keeps its own copy and the linker never trades one for the other.
//
// Both workers form the exact 3x3 sum S with pair multiply-adds and turn it into the stored value
// by the vector rounding rule: float32(S) times float32(1.0 / double(d)), rounded to nearest with
// ties to even, saturated to 16 bits. Every stored word is bit-exact with that rule computed one
// value at a time in single precision, whatever the width; each is stored once; no load or store
// leaves words 0..3*width-1 of rows 0..height-1, so an image may end right before an unmapped page.
//
// A row is cut into a first pixel, interior steps of one vector (for the masked worker three at a
// time, one period of the channel pattern), then the narrower steps down to 8 words, at most one
// step each of 4, 2 and 1 words, and a last pixel; the short steps load only as many words as they
// store. Rows are taken two at a time: the four source rows' loads and interleaves serve both
// output rows.
//
// Coefficients are per lane. A lane of a channel group that is copied meets the pair (0, 1) on its
// own word, zero elsewhere, and a scale of 1: the rule then gives back the source word exactly
// (|S| <= 32768 is exact in single precision, times 1 is exact, no saturation), so the masked
// worker costs no more than the all-channel one and both are one routine.
//
// A width is a thin layer (core/layer.h: the build's 128-bit one, which every object has;
// core/layer_avx2.h and core/layer_avx512.h for the objects built for those widths): a vector of
// WORDS 16-bit words made of 128-bit lanes, and its load, store, interleave, multiply-add, add,
// rounding and pack, the guard that makes its rounding the rule's, and the barrier of Settle.
// Interleave and pack work within each 128-bit lane, so the low interleave of a vector holds
// words 0-3 of every lane and the high one words 4-7; the pack puts them back in order. Nothing
// here names an instruction of its own.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

#include "core/frame.h"
#include "core/kernel.h"
#include "core/layer.h"

namespace {

// A full vector of width V, or a short 128-bit one.
template <class V, int Words>
TAVRIN_INLINE typename V::Int LoadWords(const int16_t* p) {
    if constexpr (Words == V::WORDS) {
        return V::Load(p);
    } else {
        static_assert(Words < 8);
        return Vec128::LoadShort<Words>(p);
    }
}

template <class V, int Words>
TAVRIN_INLINE void StoreWords(int16_t* p, typename V::Int v) {
    if constexpr (Words == V::WORDS) {
        V::Store(p, v);
    } else {
        static_assert(Words < 8);
        Vec128::StoreShort<Words>(p, v);
    }
}

// The coefficient pairs. Output row y meets source rows y-1, y, y+1 with kernel rows 0, 1, 2
// through (left, centre) interleaves, and the right column through interleaves of rows (y-1, y)
// and (y+1, y+2), which a pass of two output rows shares: hence the NEXT_ pairs for row y+1.
enum PairIndex {
    LEFT_CENTRE_0,  // (k00, k01) against (left, centre) of the row meeting kernel row 0
    LEFT_CENTRE_1,  // (k10, k11)
    LEFT_CENTRE_2,  // (k20, k21)
    RIGHT_UPPER,    // (k02, k12) against (right of row y-1, right of row y)
    RIGHT_LOWER,    // (k22, 0) against (right of row y+1, anything)
    NEXT_UPPER,     // (0, k02): row y+1 against (right of row y-1, right of row y)
    NEXT_LOWER,     // (k12, k22): row y+1 against (right of row y+1, right of row y+2)
    PAIR_COUNT,
};

// The taps k00..k22 (0..8) each pair takes; -1 for zero.
constexpr int8_t PAIR_TAPS[PAIR_COUNT][2] = {{0, 1}, {3, 4}, {6, 7}, {2, 5}, {8, -1}, {-1, 2}, {5, 8}};

// Pairs and scale for the 32-bit lanes of one interleave (low or high) of a vector.
template <class V>
struct LaneKernel {
    typename V::Int pairs[PAIR_COUNT];
    typename V::Float scale;
};

// The lane kernels of a step of width V whose first word is in channel `phase` (word mod 3).
template <class V>
struct StepKernel {
    LaneKernel<V> low, high;
};

// The kernels of every width a worker of width V uses, indexed by the phase of a step's first
// word: steps of a width advance the phase by WORDS mod 3, so three steps are one period.
template <class V>
struct Kernel {
    StepKernel<V> step[3];
    Kernel<typename V::Narrower> narrower;
};

template <>
struct Kernel<Vec128> {
    StepKernel<Vec128> step[3];
};

// The lane kernels a step at word x uses. With every lane filtered the phases and the halves are
// equal, and taking one lane kernel for all lets the halves share their loads of the pairs.
template <class V>
struct Halves {
    const LaneKernel<V>& low;
    const LaneKernel<V>& high;
};

template <bool Masked, class V>
TAVRIN_INLINE Halves<V> HalvesAt(const Kernel<V>& k, ptrdiff_t x) {
    if constexpr (Masked)
        return {k.step[x % 3].low, k.step[x % 3].high};
    else
        return {k.step[0].low, k.step[0].low};
}

// The word, counted from a step's first word, that 32-bit lane `lane` of an interleave stands for:
// 128-bit lane `lane / 4` holds words 8 * (lane / 4) .. +7, the low interleave their first four.
constexpr int LaneWord(int lane, bool high) { return 8 * (lane / 4) + (high ? 4 : 0) + lane % 4; }

// A coefficient enters as its low 16 bits, which hold every value of the track range exactly.
template <class V>
LaneKernel<V> MakeLaneKernel(const int32_t* taps, float scale, bool copy_y, bool copy_cbcr, int phase, bool high) {
    constexpr int LANES = V::WORDS / 2;
    alignas(sizeof(typename V::Int)) int16_t pairs[PAIR_COUNT][2 * LANES];
    alignas(sizeof(typename V::Int)) float scales[LANES];
    for (int lane = 0; lane < LANES; ++lane) {
        const int channel = (phase + LaneWord(lane, high)) % 3;
        const bool copied = channel == 0 ? copy_y : copy_cbcr;
        scales[lane] = copied ? 1.0f : scale;
        for (int p = 0; p < PAIR_COUNT; ++p) {
            for (int half = 0; half < 2; ++half) {
                const int tap = PAIR_TAPS[p][half];
                const uint32_t k = copied     ? (p == LEFT_CENTRE_1 && half == 1)
                                   : tap < 0 ? 0
                                             : static_cast<uint32_t>(taps[tap]);
                pairs[p][2 * lane + half] = static_cast<int16_t>(k & 0xFFFFu);
            }
        }
    }
    LaneKernel<V> kernel;
    for (int p = 0; p < PAIR_COUNT; ++p) kernel.pairs[p] = V::LoadPairs(pairs[p]);
    kernel.scale = V::LoadScale(scales);
    return kernel;
}

// With every lane filtered only the one lane kernel HalvesAt hands out is made: the others would
// be equal, and at 512 bits making all six costs microseconds a call.
template <bool Masked, class V>
void MakeKernel(const int32_t* taps, float scale, bool copy_y, bool copy_cbcr, Kernel<V>* kernel) {
    for (int phase = 0; phase < (Masked ? 3 : 1); ++phase) {
        kernel->step[phase].low = MakeLaneKernel<V>(taps, scale, copy_y, copy_cbcr, phase, false);
        if (Masked) kernel->step[phase].high = MakeLaneKernel<V>(taps, scale, copy_y, copy_cbcr, phase, true);
    }
    if constexpr (!std::is_same_v<V, Vec128>) MakeKernel<Masked>(taps, scale, copy_y, copy_cbcr, &kernel->narrower);
}

// Where a piece finds, in one source row, the same channel one pixel to the left of its words,
// the words themselves and one pixel to the right. `p` points at the piece's first word.
template <class V, int Words>
struct Interior {
    using W = V;
    static TAVRIN_INLINE typename V::Int Left(const int16_t* p) { return LoadWords<V, Words>(p - 3); }
    static TAVRIN_INLINE typename V::Int Centre(const int16_t* p) { return LoadWords<V, Words>(p); }
    static TAVRIN_INLINE typename V::Int Right(const int16_t* p) { return LoadWords<V, Words>(p + 3); }
};

// Words 0..2: the pixel is its own left neighbour.
struct FirstPixel {
    using W = Vec128;
    static TAVRIN_INLINE Vec128::Int Left(const int16_t* p) { return Vec128::LoadShort<4>(p); }
    static TAVRIN_INLINE Vec128::Int Centre(const int16_t* p) { return Vec128::LoadShort<4>(p); }
    static TAVRIN_INLINE Vec128::Int Right(const int16_t* p) { return Vec128::LoadShort<4>(p + 3); }
};

// Words L-3..L-1: the pixel is its own right neighbour. Its words are loaded from L-4 and moved
// down one lane, so that nothing past word L-1 is read.
struct LastPixel {
    using W = Vec128;
    static TAVRIN_INLINE Vec128::Int Left(const int16_t* p) { return Vec128::LoadShort<4>(p - 3); }
    static TAVRIN_INLINE Vec128::Int Centre(const int16_t* p) { return Vec128::DropFirstWord(Vec128::LoadShort<4>(p - 1)); }
    static TAVRIN_INLINE Vec128::Int Right(const int16_t* p) { return Centre(p); }
};

// The exact sums of one output row: the low interleave's lanes and, for a full piece, the high's.
template <class V>
struct Sums {
    typename V::Int low = V::Zero(), high = V::Zero();
};

// Adds the products of the interleave of `a` and `b` with pair `p` to the sums of each output row
// listed; the same interleave meets a different pair in each. Each partial sum is settled where it
// is formed: without that GCC expands each chain of additions at its last use, after every product
// of the piece, and spills the products.
template <class V, bool Full, int N>
TAVRIN_INLINE void Add(typename V::Int a, typename V::Int b, const Halves<V>& k, Sums<V>* const (&sums)[N],
                       const PairIndex (&p)[N]) {
    const typename V::Int low = V::InterleaveLow(a, b);
    for (int i = 0; i < N; ++i) sums[i]->low = V::Settle(V::Add(sums[i]->low, V::MultiplyAdd(low, k.low.pairs[p[i]])));
    if constexpr (Full) {
        const typename V::Int high = V::InterleaveHigh(a, b);
        for (int i = 0; i < N; ++i)
            sums[i]->high = V::Settle(V::Add(sums[i]->high, V::MultiplyAdd(high, k.high.pairs[p[i]])));
    }
}

// The source rows of a pass (row y-1 .. y+Rows, clamped by the edge rule) and its output rows.
template <int Rows>
struct Pass {
    const int16_t* source[Rows + 2];
    int16_t* target[Rows];
};

// One piece: words x .. x+Stored-1 of every output row of the pass, in vectors of At's width,
// with the step kernel of the phase of x. Pieces of up to 4 words use the low interleave only.
// Each source row is loaded right where it is used, so that few vectors are alive at once:
// x86-32 has eight vector registers at either width.
template <int Rows, int Stored, class At>
TAVRIN_INLINE void Piece(const Pass<Rows>& pass, ptrdiff_t x, const Halves<typename At::W>& k) {
    using V = typename At::W;
    static_assert(Rows == 1 || Rows == 2);
    constexpr bool full = Stored == V::WORDS;
    const int16_t* const* s = pass.source;
    Sums<V> out[Rows];
    Sums<V>* const first[1] = {&out[0]};
    if constexpr (Rows == 1) {
        Add<V, full>(At::Left(s[0] + x), At::Centre(s[0] + x), k, first, {LEFT_CENTRE_0});
        Add<V, full>(At::Left(s[1] + x), At::Centre(s[1] + x), k, first, {LEFT_CENTRE_1});
        Add<V, full>(At::Left(s[2] + x), At::Centre(s[2] + x), k, first, {LEFT_CENTRE_2});
        Add<V, full>(At::Right(s[0] + x), At::Right(s[1] + x), k, first, {RIGHT_UPPER});
        Add<V, full>(At::Right(s[2] + x), At::Right(s[2] + x), k, first, {RIGHT_LOWER});
    } else {
        Sums<V>* const second[1] = {&out[1]};
        Sums<V>* const both[2] = {&out[0], &out[1]};
        Add<V, full>(At::Left(s[0] + x), At::Centre(s[0] + x), k, first, {LEFT_CENTRE_0});
        Add<V, full>(At::Left(s[1] + x), At::Centre(s[1] + x), k, both, {LEFT_CENTRE_1, LEFT_CENTRE_0});
        Add<V, full>(At::Left(s[2] + x), At::Centre(s[2] + x), k, both, {LEFT_CENTRE_2, LEFT_CENTRE_1});
        Add<V, full>(At::Left(s[3] + x), At::Centre(s[3] + x), k, second, {LEFT_CENTRE_2});
        Add<V, full>(At::Right(s[0] + x), At::Right(s[1] + x), k, both, {RIGHT_UPPER, NEXT_UPPER});
        Add<V, full>(At::Right(s[2] + x), At::Right(s[3] + x), k, both, {RIGHT_LOWER, NEXT_LOWER});
    }
#pragma GCC unroll 2
    for (int r = 0; r < Rows; ++r) {
        const typename V::Int low = V::Round(out[r].low, k.low.scale);
        StoreWords<V, Stored>(pass.target[r] + x, V::Pack(low, full ? V::Round(out[r].high, k.high.scale) : low));
    }
}

// The interior steps of width V from word x on, as long as a whole step fits before word L-3;
// then those of the narrower widths down to 8 words. Only the widest width takes the triple steps
// of the masked worker: it starts at word 3 (phase 0), and after it less than three steps are left.
template <class V, bool Masked, bool Widest, int Rows>
TAVRIN_INLINE void InteriorSteps(const Pass<Rows>& pass, ptrdiff_t& x, ptrdiff_t L, const Kernel<V>& k) {
    constexpr ptrdiff_t W = V::WORDS;
    using Step = Interior<V, W>;
    if constexpr (Masked && Widest) {
        // Three steps are one period of the channel pattern, so their kernels are fixed.
        for (; x < L - 3 - (3 * W - 1); x += 3 * W) {
            Piece<Rows, W, Step>(pass, x, HalvesAt<Masked>(k, 0));
            Piece<Rows, W, Step>(pass, x + W, HalvesAt<Masked>(k, W));
            Piece<Rows, W, Step>(pass, x + 2 * W, HalvesAt<Masked>(k, 2 * W));
        }
    }
    for (; x < L - 3 - (W - 1); x += W) Piece<Rows, W, Step>(pass, x, HalvesAt<Masked>(k, x));
    if constexpr (!std::is_same_v<V, Vec128>) InteriorSteps<typename V::Narrower, Masked, false>(pass, x, L, k.narrower);
}

template <class V>
TAVRIN_INLINE const Kernel<Vec128>& Narrowest(const Kernel<V>& k) {
    if constexpr (std::is_same_v<V, Vec128>)
        return k;
    else
        return Narrowest(k.narrower);
}

// One pass over a row of L words.
template <class V, bool Masked, int Rows>
TAVRIN_INLINE void FilterPass(const Pass<Rows>& pass, ptrdiff_t L, const Kernel<V>& kernel) {
    const Kernel<Vec128>& k = Narrowest(kernel);
    Piece<Rows, 3, FirstPixel>(pass, 0, HalvesAt<Masked>(k, 0));
    ptrdiff_t x = 3;
    InteriorSteps<V, Masked, true>(pass, x, L, kernel);
    if (x < L - 6) {
        Piece<Rows, 4, Interior<Vec128, 4>>(pass, x, HalvesAt<Masked>(k, x));
        x += 4;
    }
    if (x < L - 4) {
        Piece<Rows, 2, Interior<Vec128, 2>>(pass, x, HalvesAt<Masked>(k, x));
        x += 2;
    }
    if (x < L - 3) {
        Piece<Rows, 1, Interior<Vec128, 1>>(pass, x, HalvesAt<Masked>(k, x));
        x += 1;
    }
    Piece<Rows, 3, LastPixel>(pass, x, HalvesAt<Masked>(k, x));
}

// Both workers of width V over one band. The masked worker filters the one group that is on:
// with Cb/Cr on the y words are copied, with Y on the cb and cr words.
template <class V, bool Masked>
void FilterBand(const SettledKernel& kernel, const FrameView& frame, RowBand band) {
    if (!FrameIsFilterable(frame, kernel.divisor) || band.empty()) return;

    const typename V::RoundingToNearest rounding;
    // With rounding to nearest in force: the double division and its rounding to single precision
    // are the scale the rule defines whatever mode the caller had set.
    const float scale = static_cast<float>(1.0 / static_cast<double>(kernel.divisor));
    Kernel<V> k;
    MakeKernel<Masked>(kernel.taps, scale, Masked && kernel.cbcr, Masked && kernel.y, &k);

    const ptrdiff_t row_words = 3 * static_cast<ptrdiff_t>(frame.stride);
    const ptrdiff_t L = 3 * static_cast<ptrdiff_t>(frame.width);
    const int32_t bottom = frame.height - 1;
    // A row is read as words, not as pixels: YcPixel is three int16_t with no padding.
    const int16_t* source = reinterpret_cast<const int16_t*>(frame.source);
    int16_t* target = reinterpret_cast<int16_t*>(frame.target);
    auto row = [&](int32_t y) { return source + (y < 0 ? 0 : y > bottom ? bottom : y) * row_words; };

    int32_t y = band.first;
    for (; y + 1 < band.end; y += 2) {
        const Pass<2> pass{{row(y - 1), row(y), row(y + 1), row(y + 2)},
                           {target + y * row_words, target + (y + 1) * row_words}};
        FilterPass<V, Masked>(pass, L, k);
    }
    if (y < band.end) {
        const Pass<1> pass{{row(y - 1), row(y), row(y + 1)}, {target + y * row_words}};
        FilterPass<V, Masked>(pass, L, k);
    }
}

}  // namespace
