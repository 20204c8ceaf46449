// The SSE2 workers. Both form the exact 3x3 sum S with pair multiply-adds and turn it into the
// stored value by the vector rounding rule: float32(S) times float32(1.0 / double(d)), rounded to
// nearest with ties to even, saturated to 16 bits. Every stored word is bit-exact with that rule
// computed one value at a time in single precision; each is stored once; no load or store leaves
// words 0..3*width-1 of rows 0..height-1, so an image may end right before an unmapped page.
//
// A row is cut into a first pixel, interior steps of 8 words (for the masked worker three at a
// time, one period of the channel pattern), at most one step each of 4, 2 and 1 words, and a last
// pixel; the short steps load only as many words as they store. Rows are taken two at a time: the
// four source rows' loads and interleaves serve both output rows.
//
// Coefficients are per lane. A lane of a channel group that is copied meets the pair (0, 1) on its
// own word, zero elsewhere, and a scale of 1: the rule then gives back the source word exactly
// (|S| <= 32768 is exact in single precision, times 1 is exact, no saturation), so the masked
// worker costs no more than the all-channel one and both are one routine.
#include <emmintrin.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "filter/row_band.h"
#include "filter/workers.h"
#include "settings/controls.h"

#define TAVRIN_INLINE inline __attribute__((always_inline))

namespace {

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

// Pairs and scale for four consecutive lanes whose first word is in channel `phase` (word mod 3).
// Lanes 4-7 of a step at word x are lanes 0-3 of phase (x + 4) mod 3 = (x + 1) mod 3.
struct LaneKernel {
    __m128i pairs[PAIR_COUNT];
    __m128 scale;
};

struct Kernel {
    LaneKernel phase[3];
};

// Built with rounding to nearest in force: the double division and its rounding to single
// precision are the scale the rule defines whatever mode the caller had set. A coefficient enters
// as its low 16 bits, which hold every value of the track range exactly.
Kernel MakeKernel(const int32_t* tracks, bool copy_y, bool copy_cbcr) {
    const float scale = static_cast<float>(1.0 / static_cast<double>(tracks[TRACK_DIVISOR]));
    Kernel kernel;
    for (int phase = 0; phase < 3; ++phase) {
        alignas(16) int16_t pairs[PAIR_COUNT][8];
        alignas(16) float scales[4];
        for (int lane = 0; lane < 4; ++lane) {
            const int channel = (phase + lane) % 3;
            const bool copied = channel == 0 ? copy_y : copy_cbcr;
            scales[lane] = copied ? 1.0f : scale;
            for (int p = 0; p < PAIR_COUNT; ++p) {
                for (int half = 0; half < 2; ++half) {
                    const int tap = PAIR_TAPS[p][half];
                    const uint32_t k = copied     ? (p == LEFT_CENTRE_1 && half == 1)
                                       : tap < 0 ? 0
                                                 : static_cast<uint32_t>(tracks[tap]);
                    pairs[p][2 * lane + half] = static_cast<int16_t>(k & 0xFFFFu);
                }
            }
        }
        for (int p = 0; p < PAIR_COUNT; ++p)
            kernel.phase[phase].pairs[p] = _mm_load_si128(reinterpret_cast<const __m128i*>(pairs[p]));
        kernel.phase[phase].scale = _mm_load_ps(scales);
    }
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

// Keeps a partial sum in a register where it is formed. Without it GCC expands each chain of
// additions at its last use, after every product of the piece, and spills the products.
TAVRIN_INLINE __m128i Settle(__m128i v) {
    asm("" : "+x"(v));
    return v;
}

// The exact sums of one output row: lanes 0-3 and, for a full piece, lanes 4-7.
template <bool Full>
struct Sums {
    __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
};

// Adds the products of the interleave of `a` and `b` with pair `p` to the sums of each output row
// listed; the same interleave meets a different pair in each.
template <bool Full, int N>
TAVRIN_INLINE void Add(__m128i a, __m128i b, const LaneKernel& lo, const LaneKernel& hi, Sums<Full>* const (&sums)[N],
                       const PairIndex (&p)[N]) {
    const __m128i low = _mm_unpacklo_epi16(a, b);
    for (int i = 0; i < N; ++i) sums[i]->low = Settle(_mm_add_epi32(sums[i]->low, _mm_madd_epi16(low, lo.pairs[p[i]])));
    if constexpr (Full) {
        const __m128i high = _mm_unpackhi_epi16(a, b);
        for (int i = 0; i < N; ++i)
            sums[i]->high = Settle(_mm_add_epi32(sums[i]->high, _mm_madd_epi16(high, hi.pairs[p[i]])));
    }
}

// The source rows of a pass (row y-1 .. y+Rows, clamped by the edge rule) and its output rows.
template <int Rows>
struct Pass {
    const int16_t* source[Rows + 2];
    int16_t* target[Rows];
};

// One piece: words x .. x+Stored-1 of every output row of the pass; `lo` and `hi` are the lane
// kernels of its lanes 0-3 and 4-7. Pieces of up to 4 words use the low half only. Each source row
// is loaded right where it is used, so that few vectors are alive at once: x86-32 has eight xmm
// registers.
template <int Rows, int Stored, class At>
TAVRIN_INLINE void Piece(const Pass<Rows>& pass, ptrdiff_t x, const LaneKernel& lo, const LaneKernel& hi) {
    static_assert(Rows == 1 || Rows == 2);
    constexpr bool full = Stored > 4;
    const int16_t* const* s = pass.source;
    Sums<full> out[Rows];
    Sums<full>* const first[1] = {&out[0]};
    if constexpr (Rows == 1) {
        Add(At::Left(s[0] + x), At::Centre(s[0] + x), lo, hi, first, {LEFT_CENTRE_0});
        Add(At::Left(s[1] + x), At::Centre(s[1] + x), lo, hi, first, {LEFT_CENTRE_1});
        Add(At::Left(s[2] + x), At::Centre(s[2] + x), lo, hi, first, {LEFT_CENTRE_2});
        Add(At::Right(s[0] + x), At::Right(s[1] + x), lo, hi, first, {RIGHT_UPPER});
        Add(At::Right(s[2] + x), At::Right(s[2] + x), lo, hi, first, {RIGHT_LOWER});
    } else {
        Sums<full>* const second[1] = {&out[1]};
        Sums<full>* const both[2] = {&out[0], &out[1]};
        Add(At::Left(s[0] + x), At::Centre(s[0] + x), lo, hi, first, {LEFT_CENTRE_0});
        Add(At::Left(s[1] + x), At::Centre(s[1] + x), lo, hi, both, {LEFT_CENTRE_1, LEFT_CENTRE_0});
        Add(At::Left(s[2] + x), At::Centre(s[2] + x), lo, hi, both, {LEFT_CENTRE_2, LEFT_CENTRE_1});
        Add(At::Left(s[3] + x), At::Centre(s[3] + x), lo, hi, second, {LEFT_CENTRE_2});
        Add(At::Right(s[0] + x), At::Right(s[1] + x), lo, hi, both, {RIGHT_UPPER, NEXT_UPPER});
        Add(At::Right(s[2] + x), At::Right(s[3] + x), lo, hi, both, {RIGHT_LOWER, NEXT_LOWER});
    }
#pragma GCC unroll 2
    for (int r = 0; r < Rows; ++r) {
        const __m128i low = RoundSums(out[r].low, lo.scale);
        Store<Stored>(pass.target[r] + x, _mm_packs_epi32(low, full ? RoundSums(out[r].high, hi.scale) : low));
    }
}

// One pass over a row of L words.
template <bool Masked, int Rows>
TAVRIN_INLINE void FilterPass(const Pass<Rows>& pass, ptrdiff_t L, const Kernel& k) {
    // The lane kernel of four lanes from word w. With every lane filtered the phases are equal, and
    // not choosing among them keeps a register free.
    auto lanes = [&k](ptrdiff_t w) -> const LaneKernel& { return k.phase[Masked ? w % 3 : 0]; };
    Piece<Rows, 3, FirstPixel>(pass, 0, lanes(0), lanes(0));
    ptrdiff_t x = 3;
    if constexpr (Masked) {
        // Three steps are one period of the channel pattern, so their lane kernels are fixed.
        for (; x < L - 26; x += 24) {
            Piece<Rows, 8, Interior<8>>(pass, x, k.phase[0], k.phase[1]);
            Piece<Rows, 8, Interior<8>>(pass, x + 8, k.phase[2], k.phase[0]);
            Piece<Rows, 8, Interior<8>>(pass, x + 16, k.phase[1], k.phase[2]);
        }
    }
    for (; x < L - 10; x += 8) Piece<Rows, 8, Interior<8>>(pass, x, lanes(x), lanes(x + 4));
    if (x < L - 6) {
        Piece<Rows, 4, Interior<4>>(pass, x, lanes(x), lanes(x));
        x += 4;
    }
    if (x < L - 4) {
        Piece<Rows, 2, Interior<2>>(pass, x, lanes(x), lanes(x));
        x += 2;
    }
    if (x < L - 3) {
        Piece<Rows, 1, Interior<1>>(pass, x, lanes(x), lanes(x));
        x += 1;
    }
    Piece<Rows, 3, LastPixel>(pass, x, lanes(x), lanes(x));
}

// Both workers: the band of this thread index. The masked worker reads the channel checks: with
// Cb/Cr on the y words are copied, with Y on the cb and cr words.
template <bool Masked>
void FilterBand(int32_t index, int32_t count, const FilterTable* live, const ProcInfo* frame) {
    const int32_t* tracks = live->track_values;
    if (!FrameIsFilterable(frame, tracks[TRACK_DIVISOR])) return;
    const RowBand band = MakeRowBand(index, count, frame->height);
    if (band.empty()) return;

    const RoundingToNearest rounding;
    const int32_t* checks = live->check_values;
    const Kernel k = MakeKernel(tracks, Masked && checks[CHECK_APPLY_CBCR] != 0, Masked && checks[CHECK_APPLY_Y] != 0);

    const ptrdiff_t row_words = 3 * static_cast<ptrdiff_t>(frame->stride);
    const ptrdiff_t L = 3 * static_cast<ptrdiff_t>(frame->width);
    const int32_t bottom = frame->height - 1;
    // A row is read as words, not as pixels: YcPixel is three int16_t with no padding.
    const int16_t* source = reinterpret_cast<const int16_t*>(frame->current);
    int16_t* target = reinterpret_cast<int16_t*>(frame->scratch);
    auto row = [&](int32_t y) { return source + (y < 0 ? 0 : y > bottom ? bottom : y) * row_words; };

    int32_t y = band.first;
    for (; y + 1 < band.end; y += 2) {
        const Pass<2> pass{{row(y - 1), row(y), row(y + 1), row(y + 2)},
                           {target + y * row_words, target + (y + 1) * row_words}};
        FilterPass<Masked>(pass, L, k);
    }
    if (y < band.end) {
        const Pass<1> pass{{row(y - 1), row(y), row(y + 1)}, {target + y * row_words}};
        FilterPass<Masked>(pass, L, k);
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
