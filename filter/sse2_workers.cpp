// The SSE2 workers. Both form the exact 3x3 sum S with pair multiply-adds and turn it into the
// stored value by the vector rounding rule: float32(S) times float32(1.0 / double(d)), rounded to
// nearest with ties to even, saturated to 16 bits. Every stored word is bit-exact with that rule
// computed one value at a time in single precision; each is stored once; no load or store leaves
// words 0..3*width-1 of rows 0..height-1, so an image may end right before an unmapped page.
//
// A row is cut into a first pixel, interior steps of 8 words (in groups of 24 for the masked
// worker), at most one step each of 4, 2 and 1 words, and a last pixel; the short steps load only
// as many words as they store. Rows are taken two at a time: the four source rows' loads and
// interleaves serve both output rows.
#include <emmintrin.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "filter/row_band.h"
#include "filter/workers.h"
#include "settings/controls.h"

#define TAVRIN_INLINE inline __attribute__((always_inline))

namespace {

// Lanes of an 8-word vector that hold y, and that hold cb or cr, for words 0-7, 8-15 and 16-23 of
// the 24-word channel pattern every row starts with. Plain integers: nothing runs at load time.
alignas(16) const uint16_t Y_LANE_MASKS[3][8] = {
    {0xFFFF, 0, 0, 0xFFFF, 0, 0, 0xFFFF, 0},
    {0, 0xFFFF, 0, 0, 0xFFFF, 0, 0, 0xFFFF},
    {0, 0, 0xFFFF, 0, 0, 0xFFFF, 0, 0},
};
alignas(16) const uint16_t CBCR_LANE_MASKS[3][8] = {
    {0, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0, 0xFFFF},
    {0xFFFF, 0, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0},
    {0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF},
};

constexpr unsigned ROUNDING_BITS = 0x6000;  // MXCSR rounding control; 00 is nearest, ties to even

// Sets rounding to nearest for the life of the guard and then puts the caller's rounding control
// back, leaving every other bit as it is by then: flags the call raised stay raised.
class RoundingToNearest {
public:
    RoundingToNearest() : saved_(_mm_getcsr() & ROUNDING_BITS) { _mm_setcsr(_mm_getcsr() & ~ROUNDING_BITS); }
    ~RoundingToNearest() { _mm_setcsr((_mm_getcsr() & ~ROUNDING_BITS) | saved_); }
    RoundingToNearest(const RoundingToNearest&) = delete;
    RoundingToNearest& operator=(const RoundingToNearest&) = delete;

private:
    const unsigned saved_;
};

// A coefficient pair: p in the even 16-bit lanes, q in the odd ones, for pmaddwd against an
// interleave of the two source vectors p and q meet. A coefficient enters as its low 16 bits, which
// hold every value of the track range exactly.
__m128i Pair(int32_t p, int32_t q) {
    return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(q) << 16) | (static_cast<uint32_t>(p) & 0xFFFFu)));
}

// The coefficient pairs and the scale of one call. Output row y meets source rows y-1, y, y+1 with
// kernel rows 0, 1, 2; a pass of two output rows shares the right-column interleaves of rows
// (y-1, y) and (y+1, y+2) between them, hence the second set of right pairs.
struct Kernel {
    __m128i left_centre[3];  // (kr0, kr1) against (left, centre) of the source row meeting kernel row r
    __m128i right_upper;     // (k02, k12) against (right of row y-1, right of row y)
    __m128i right_lower;     // (k22, 0) against (right of row y+1, anything)
    __m128i next_upper;      // (0, k02): row y+1 against (right of row y-1, right of row y)
    __m128i next_lower;      // (k12, k22): row y+1 against (right of row y+1, right of row y+2)
    __m128 scale;
};

// Called with rounding to nearest in force: the double division and its rounding to single
// precision are the scale the rule defines whatever mode the caller had set.
Kernel MakeKernel(const int32_t* k, int32_t divisor) {
    Kernel kernel;
    for (int r = 0; r < 3; ++r) kernel.left_centre[r] = Pair(k[3 * r], k[3 * r + 1]);
    kernel.right_upper = Pair(k[2], k[5]);
    kernel.right_lower = Pair(k[8], 0);
    kernel.next_upper = Pair(0, k[2]);
    kernel.next_lower = Pair(k[5], k[8]);
    kernel.scale = _mm_set1_ps(static_cast<float>(1.0 / static_cast<double>(divisor)));
    return kernel;
}

// Loads of exactly `Words` words; the rest of the vector is zero.
template <int Words>
TAVRIN_INLINE __m128i Load(const int16_t* p) {
    if constexpr (Words == 8) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else if constexpr (Words == 4) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    } else if constexpr (Words == 2) {
        int32_t v;
        memcpy(&v, p, sizeof v);
        return _mm_cvtsi32_si128(v);
    } else {
        static_assert(Words == 1);
        return _mm_cvtsi32_si128(static_cast<uint16_t>(p[0]));
    }
}

// Stores of exactly `Words` words from lane 0 on.
template <int Words>
TAVRIN_INLINE void Store(int16_t* p, __m128i v) {
    if constexpr (Words == 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    } else if constexpr (Words == 4) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    } else if constexpr (Words == 3) {
        Store<2>(p, v);
        p[2] = static_cast<int16_t>(_mm_extract_epi16(v, 2));
    } else if constexpr (Words == 2) {
        const int32_t w = _mm_cvtsi128_si32(v);
        memcpy(p, &w, sizeof w);
    } else {
        static_assert(Words == 1);
        p[0] = static_cast<int16_t>(_mm_cvtsi128_si32(v));
    }
}

// Where a piece finds, in one source row, the same channel one pixel to the left of its words,
// the words themselves and one pixel to the right. `p` points at the piece's first word.
template <int Words>
struct Interior {
    static TAVRIN_INLINE __m128i Left(const int16_t* p) { return Load<Words>(p - 3); }
    static TAVRIN_INLINE __m128i Centre(const int16_t* p) { return Load<Words>(p); }
    static TAVRIN_INLINE __m128i Right(const int16_t* p) { return Load<Words>(p + 3); }
};

// Words 0..2: the pixel is its own left neighbour.
struct FirstPixel {
    static TAVRIN_INLINE __m128i Left(const int16_t* p) { return Load<4>(p); }
    static TAVRIN_INLINE __m128i Centre(const int16_t* p) { return Load<4>(p); }
    static TAVRIN_INLINE __m128i Right(const int16_t* p) { return Load<4>(p + 3); }
};

// Words L-3..L-1: the pixel is its own right neighbour. Its words are loaded from L-4 and moved
// down one lane, so that nothing past word L-1 is read.
struct LastPixel {
    static TAVRIN_INLINE __m128i Left(const int16_t* p) { return Load<4>(p - 3); }
    static TAVRIN_INLINE __m128i Centre(const int16_t* p) { return _mm_srli_si128(Load<4>(p - 1), 2); }
    static TAVRIN_INLINE __m128i Right(const int16_t* p) { return Centre(p); }
};

// The vector rounding rule on four exact sums.
TAVRIN_INLINE __m128i RoundSums(__m128i sums, __m128 scale) {
    return _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sums), scale));
}

// Stored = source where the copy mask is set, computed value elsewhere.
TAVRIN_INLINE __m128i Merge(__m128i computed, __m128i source, __m128i copy) {
    return _mm_or_si128(_mm_and_si128(copy, source), _mm_andnot_si128(copy, computed));
}

// The source rows of a pass (row y-1 .. y+Rows, clamped by the edge rule) and its output rows.
template <int Rows>
struct Pass {
    const int16_t* source[Rows + 2];
    int16_t* target[Rows];
};

// Keeps a partial sum in a register where it is formed. Without it GCC expands each chain of
// additions at its last use, after every product of the piece, and spills the products.
TAVRIN_INLINE __m128i Settle(__m128i v) {
    asm("" : "+x"(v));
    return v;
}

// Adds the products of one interleave of two source vectors into the sums of lanes 0-3 and, for
// a full piece, 4-7.
template <bool Full>
struct Accumulator {
    __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();

    TAVRIN_INLINE void Add(__m128i a, __m128i b, __m128i pair) {
        low = Settle(_mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pair)));
        if constexpr (Full) high = Settle(_mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pair)));
    }
    // The same interleave meets two pairs, one for each output row of a pass.
    TAVRIN_INLINE static void Add(Accumulator& first, __m128i pair0, Accumulator& second, __m128i pair1, __m128i a,
                                  __m128i b) {
        const __m128i lo = _mm_unpacklo_epi16(a, b);
        first.low = Settle(_mm_add_epi32(first.low, _mm_madd_epi16(lo, pair0)));
        second.low = Settle(_mm_add_epi32(second.low, _mm_madd_epi16(lo, pair1)));
        if constexpr (Full) {
            const __m128i hi = _mm_unpackhi_epi16(a, b);
            first.high = Settle(_mm_add_epi32(first.high, _mm_madd_epi16(hi, pair0)));
            second.high = Settle(_mm_add_epi32(second.high, _mm_madd_epi16(hi, pair1)));
        }
    }
};

// One piece: words x .. x+Stored-1 of every output row of the pass. Pieces of up to 4 words use
// the low half only. Each source row is loaded right where it is used, so that few vectors are
// alive at once: x86-32 has eight xmm registers.
template <int Rows, bool Masked, int Stored, class At>
TAVRIN_INLINE void Piece(const Pass<Rows>& pass, ptrdiff_t x, const Kernel& k, __m128i copy) {
    static_assert(Rows == 1 || Rows == 2);
    constexpr bool full = Stored > 4;
    const int16_t* const* src = pass.source;
    Accumulator<full> sum[Rows];
    // (left, centre): source row i meets kernel row i - r in output row r.
    sum[0].Add(At::Left(src[0] + x), At::Centre(src[0] + x), k.left_centre[0]);
    if constexpr (Rows == 1) {
        sum[0].Add(At::Left(src[1] + x), At::Centre(src[1] + x), k.left_centre[1]);
        sum[0].Add(At::Left(src[2] + x), At::Centre(src[2] + x), k.left_centre[2]);
        sum[0].Add(At::Right(src[0] + x), At::Right(src[1] + x), k.right_upper);
        const __m128i below = At::Right(src[2] + x);
        sum[0].Add(below, below, k.right_lower);
    } else {
        Accumulator<full>::Add(sum[0], k.left_centre[1], sum[1], k.left_centre[0], At::Left(src[1] + x),
                               At::Centre(src[1] + x));
        Accumulator<full>::Add(sum[0], k.left_centre[2], sum[1], k.left_centre[1], At::Left(src[2] + x),
                               At::Centre(src[2] + x));
        sum[1].Add(At::Left(src[3] + x), At::Centre(src[3] + x), k.left_centre[2]);
        Accumulator<full>::Add(sum[0], k.right_upper, sum[1], k.next_upper, At::Right(src[0] + x),
                               At::Right(src[1] + x));
        Accumulator<full>::Add(sum[0], k.right_lower, sum[1], k.next_lower, At::Right(src[2] + x),
                               At::Right(src[3] + x));
    }
#pragma GCC unroll 2
    for (int r = 0; r < Rows; ++r) {
        const __m128i low = RoundSums(sum[r].low, k.scale);
        __m128i out = _mm_packs_epi32(low, full ? RoundSums(sum[r].high, k.scale) : low);
        if constexpr (Masked) out = Merge(out, At::Centre(src[r + 1] + x), copy);
        Store<Stored>(pass.target[r] + x, out);
    }
}

// The copy mask of words x..x+7 and the two 8-word masks after it in the 24-word cycle.
struct MaskCycle {
    __m128i current, next, after;
};

// Moves the cycle on by `Words` words.
template <int Words>
TAVRIN_INLINE MaskCycle Advance(const MaskCycle& m) {
    if constexpr (Words == 8) {
        return {m.next, m.after, m.current};
    } else {
        constexpr int down = 2 * Words, up = 16 - 2 * Words;
        return {_mm_or_si128(_mm_srli_si128(m.current, down), _mm_slli_si128(m.next, up)),
                _mm_or_si128(_mm_srli_si128(m.next, down), _mm_slli_si128(m.after, up)),
                _mm_or_si128(_mm_srli_si128(m.after, down), _mm_slli_si128(m.current, up))};
    }
}

// One pass over a row of L words. The all-channel worker ignores the masks; the compiler drops
// them with the merge.
template <int Rows, bool Masked>
TAVRIN_INLINE void FilterPass(const Pass<Rows>& pass, ptrdiff_t L, const Kernel& k, const __m128i* copy) {
    // After the first pixel the cycle has moved on 3 words, which leaves its values as they were.
    MaskCycle cycle{copy[0], copy[1], copy[2]};
    Piece<Rows, Masked, 3, FirstPixel>(pass, 0, k, cycle.current);
    ptrdiff_t x = 3;
    if constexpr (Masked) {
        for (; x < L - 26; x += 24) {
            Piece<Rows, Masked, 8, Interior<8>>(pass, x, k, copy[0]);
            Piece<Rows, Masked, 8, Interior<8>>(pass, x + 8, k, copy[1]);
            Piece<Rows, Masked, 8, Interior<8>>(pass, x + 16, k, copy[2]);
        }
    }
    for (; x < L - 10; x += 8) {
        Piece<Rows, Masked, 8, Interior<8>>(pass, x, k, cycle.current);
        cycle = Advance<8>(cycle);
    }
    if (x < L - 6) {
        Piece<Rows, Masked, 4, Interior<4>>(pass, x, k, cycle.current);
        cycle = Advance<4>(cycle);
        x += 4;
    }
    if (x < L - 4) {
        Piece<Rows, Masked, 2, Interior<2>>(pass, x, k, cycle.current);
        cycle = Advance<2>(cycle);
        x += 2;
    }
    if (x < L - 3) {
        Piece<Rows, Masked, 1, Interior<1>>(pass, x, k, cycle.current);
        cycle = Advance<1>(cycle);
        x += 1;
    }
    Piece<Rows, Masked, 3, LastPixel>(pass, x, k, cycle.current);
}

template <bool Masked>
void FilterBand(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame) {
    const int32_t* tracks = live->track_values;
    if (!FrameIsFilterable(frame, tracks[TRACK_DIVISOR])) return;
    const RowBand band = MakeRowBand(index, count, frame->height);
    if (band.empty()) return;

    const RoundingToNearest rounding;
    const Kernel k = MakeKernel(tracks, tracks[TRACK_DIVISOR]);
    __m128i copy[3];
    if constexpr (Masked) {
        const __m128i copy_y = live->check_values[CHECK_APPLY_CBCR] ? _mm_set1_epi32(-1) : _mm_setzero_si128();
        const __m128i copy_cbcr = live->check_values[CHECK_APPLY_Y] ? _mm_set1_epi32(-1) : _mm_setzero_si128();
        for (int b = 0; b < 3; ++b) {
            copy[b] = _mm_or_si128(_mm_and_si128(copy_y, _mm_load_si128(reinterpret_cast<const __m128i*>(Y_LANE_MASKS[b]))),
                                   _mm_and_si128(copy_cbcr, _mm_load_si128(reinterpret_cast<const __m128i*>(CBCR_LANE_MASKS[b]))));
        }
    } else {
        copy[0] = copy[1] = copy[2] = _mm_setzero_si128();
    }

    const ptrdiff_t row_words = 3 * static_cast<ptrdiff_t>(frame->stride);
    const ptrdiff_t L = 3 * static_cast<ptrdiff_t>(frame->width);
    const int32_t bottom = frame->height - 1;
    // A row is read as words, not as pixels: YcPixel is three int16_t with no padding.
    const int16_t* source = reinterpret_cast<const int16_t*>(frame->current);
    int16_t* target = reinterpret_cast<int16_t*>(frame->scratch);
    auto row = [&](int32_t y) { return source + (y < 0 ? 0 : y > bottom ? bottom : y) * row_words; };

    int32_t y = band.first;
    for (; y + 1 < band.end; y += 2) {
        const Pass<2> pass{{row(y - 1), row(y), row(y + 1), row(y + 2)}, {target + y * row_words, target + (y + 1) * row_words}};
        FilterPass<2, Masked>(pass, L, k, copy);
    }
    if (y < band.end) {
        const Pass<1> pass{{row(y - 1), row(y), row(y + 1)}, {target + y * row_words}};
        FilterPass<1, Masked>(pass, L, k, copy);
    }
}

}  // namespace

// Hosts built by older compilers call with the stack aligned to 4 bytes only; the 16-byte locals
// need it realigned.
__attribute__((force_align_arg_pointer)) void HOST_CDECL FilterAllSse2(int32_t index, int32_t count, FilterTable* live,
                                                                       ProcInfo* frame) {
    FilterBand<false>(index, count, live, frame);
}

__attribute__((force_align_arg_pointer)) void HOST_CDECL FilterMaskedSse2(int32_t index, int32_t count,
                                                                          FilterTable* live, ProcInfo* frame) {
    FilterBand<true>(index, count, live, frame);
}
