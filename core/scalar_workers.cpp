// The integer workers: S over the 3x3 neighbourhood, divided with truncation toward zero, stored as
// its low 16 bits. One band routine serves all three; they differ only in which channels it
// filters and which it copies bit for bit.
#if defined(__i386__) && (defined(__SSE__) || defined(__SSE2__))
#error "the integer workers are the path for processors without SSE2: build them with -mno-sse -mno-sse2"
#endif

#include <stddef.h>
#include <stdint.h>

#include "core/workers.h"

namespace {

struct Taps {
    uint32_t k[KERNEL_TAPS];  // unsigned, so that coefficients outside -256..256 wrap rather than overflow
    int32_t divisor;
};

// The kernel shapes the band routine is compiled for. On x86-32 the products and the division
// share one execution port, so a sum that needs fewer products is faster: when the four corner
// coefficients are equal and the four edge ones too (most presets), S takes three products of
// pixel sums. Both forms give the same S modulo 2^32, so the same stored word for every input.
enum class Shape { General, Symmetric };

inline bool IsSymmetric(const Taps& t) {
    return t.k[0] == t.k[2] && t.k[0] == t.k[6] && t.k[0] == t.k[8] && t.k[1] == t.k[3] && t.k[1] == t.k[5] &&
           t.k[1] == t.k[7];
}

// One output word. `Left` and `Right` are the word offsets of the same channel of the left and
// right neighbours: -3 and +3 inside a row, 0 where the edge rule makes the pixel its own
// neighbour, so the edge test happens once per row, never per value. Within the declared ranges
// the unsigned sum is the exact signed S (|S| <= 75,497,472).
template <Shape K, int Left, int Right>
inline int16_t FilterWord(const int16_t* up, const int16_t* mid, const int16_t* down, const Taps& t) {
    auto u = [](int16_t v) { return static_cast<uint32_t>(v); };
    uint32_t s;
    if constexpr (K == Shape::Symmetric) {
        s = t.k[0] * (u(up[Left]) + u(up[Right]) + u(down[Left]) + u(down[Right])) +
            t.k[1] * (u(up[0]) + u(mid[Left]) + u(mid[Right]) + u(down[0])) + t.k[4] * u(mid[0]);
    } else {
        s = t.k[0] * u(up[Left]) + t.k[1] * u(up[0]) + t.k[2] * u(up[Right]) + t.k[3] * u(mid[Left]) +
            t.k[4] * u(mid[0]) + t.k[5] * u(mid[Right]) + t.k[6] * u(down[Left]) + t.k[7] * u(down[0]) +
            t.k[8] * u(down[Right]);
    }
    return static_cast<int16_t>(static_cast<int32_t>(s) / t.divisor);
}

template <bool FilterY, bool FilterCbCr, Shape K, int Left, int Right>
inline void FilterPixel(const int16_t* up, const int16_t* mid, const int16_t* down, int16_t* out, const Taps& t) {
    out[0] = FilterY ? FilterWord<K, Left, Right>(up, mid, down, t) : mid[0];
    out[1] = FilterCbCr ? FilterWord<K, Left, Right>(up + 1, mid + 1, down + 1, t) : mid[1];
    out[2] = FilterCbCr ? FilterWord<K, Left, Right>(up + 2, mid + 2, down + 2, t) : mid[2];
}

template <bool FilterY, bool FilterCbCr, Shape K>
void FilterRows(RowBand band, const Taps& t, const FrameView& frame) {
    const ptrdiff_t row_words = 3 * static_cast<ptrdiff_t>(frame.stride);
    const ptrdiff_t last = 3 * static_cast<ptrdiff_t>(frame.width - 1);
    const int32_t bottom = frame.height - 1;
    const int16_t* source = &frame.source->y;
    int16_t* target = &frame.target->y;

    for (int32_t y = band.first; y < band.end; ++y) {
        const int16_t* mid = source + y * row_words;
        const int16_t* up = y > 0 ? mid - row_words : mid;
        const int16_t* down = y < bottom ? mid + row_words : mid;
        int16_t* out = target + y * row_words;

        FilterPixel<FilterY, FilterCbCr, K, 0, 3>(up, mid, down, out, t);
        for (ptrdiff_t x = 3; x < last; x += 3)
            FilterPixel<FilterY, FilterCbCr, K, -3, 3>(up + x, mid + x, down + x, out + x, t);
        FilterPixel<FilterY, FilterCbCr, K, -3, 0>(up + last, mid + last, down + last, out + last, t);
    }
}

template <bool FilterY, bool FilterCbCr>
void FilterBand(const SettledKernel& kernel, const FrameView& frame, RowBand band) {
    if (!FrameIsFilterable(frame, kernel.divisor) || band.empty()) return;

    Taps t;
    for (int32_t i = 0; i < KERNEL_TAPS; ++i) t.k[i] = static_cast<uint32_t>(kernel.taps[i]);
    t.divisor = kernel.divisor;
    if (IsSymmetric(t))
        FilterRows<FilterY, FilterCbCr, Shape::Symmetric>(band, t, frame);
    else
        FilterRows<FilterY, FilterCbCr, Shape::General>(band, t, frame);
}

}  // namespace

void FilterRowsAllScalar(const SettledKernel& kernel, const FrameView& frame, RowBand band) {
    FilterBand<true, true>(kernel, frame, band);
}

void FilterRowsLumaScalar(const SettledKernel& kernel, const FrameView& frame, RowBand band) {
    FilterBand<true, false>(kernel, frame, band);
}

void FilterRowsChromaScalar(const SettledKernel& kernel, const FrameView& frame, RowBand band) {
    FilterBand<false, true>(kernel, frame, band);
}
