// The integer workers: S over the 3x3 neighbourhood, divided with truncation toward zero, stored as
// its low 16 bits. One band routine serves all three; they differ only in which channels it
// filters and which it copies bit for bit.
#if defined(__i386__) && (defined(__SSE__) || defined(__SSE2__))
#error "the integer workers are the path for processors without SSE2: build them with -mno-sse -mno-sse2"
#endif

#include <stddef.h>
#include <stdint.h>

#include "filter/row_band.h"
#include "filter/workers.h"
#include "settings/controls.h"

namespace {

struct Taps {
    uint32_t k[KERNEL_TAPS];  // unsigned, so that coefficients outside -256..256 wrap rather than overflow
    int32_t divisor;
};

// One output word. `Left` and `Right` are the word offsets of the same channel of the left and
// right neighbours: -3 and +3 inside a row, 0 where the edge rule makes the pixel its own
// neighbour, so the edge test happens once per row, never per value. Within the declared ranges
// the unsigned sum is the exact signed S (|S| <= 75,497,472).
template <int Left, int Right>
inline int16_t FilterWord(const int16_t* up, const int16_t* mid, const int16_t* down, const Taps& t) {
    const uint32_t s = t.k[0] * static_cast<uint32_t>(up[Left]) + t.k[1] * static_cast<uint32_t>(up[0]) +
                       t.k[2] * static_cast<uint32_t>(up[Right]) + t.k[3] * static_cast<uint32_t>(mid[Left]) +
                       t.k[4] * static_cast<uint32_t>(mid[0]) + t.k[5] * static_cast<uint32_t>(mid[Right]) +
                       t.k[6] * static_cast<uint32_t>(down[Left]) + t.k[7] * static_cast<uint32_t>(down[0]) +
                       t.k[8] * static_cast<uint32_t>(down[Right]);
    return static_cast<int16_t>(static_cast<int32_t>(s) / t.divisor);
}

template <bool FilterY, bool FilterCbCr, int Left, int Right>
inline void FilterPixel(const int16_t* up, const int16_t* mid, const int16_t* down, int16_t* out, const Taps& t) {
    out[0] = FilterY ? FilterWord<Left, Right>(up, mid, down, t) : mid[0];
    out[1] = FilterCbCr ? FilterWord<Left, Right>(up + 1, mid + 1, down + 1, t) : mid[1];
    out[2] = FilterCbCr ? FilterWord<Left, Right>(up + 2, mid + 2, down + 2, t) : mid[2];
}

template <bool FilterY, bool FilterCbCr>
void FilterBand(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame) {
    const int32_t* tracks = live->track_values;
    if (!FrameIsFilterable(frame, tracks[TRACK_DIVISOR])) return;
    const RowBand band = MakeRowBand(index, count, frame->height);
    if (band.empty()) return;

    Taps t;
    for (int32_t i = 0; i < KERNEL_TAPS; ++i) t.k[i] = static_cast<uint32_t>(tracks[i]);
    t.divisor = tracks[TRACK_DIVISOR];

    const ptrdiff_t row_words = 3 * static_cast<ptrdiff_t>(frame->stride);
    const ptrdiff_t last = 3 * static_cast<ptrdiff_t>(frame->width - 1);
    const int32_t bottom = frame->height - 1;
    const int16_t* source = &frame->current->y;
    int16_t* target = &frame->scratch->y;

    for (int32_t y = band.first; y < band.end; ++y) {
        const int16_t* mid = source + y * row_words;
        const int16_t* up = y > 0 ? mid - row_words : mid;
        const int16_t* down = y < bottom ? mid + row_words : mid;
        int16_t* out = target + y * row_words;

        FilterPixel<FilterY, FilterCbCr, 0, 3>(up, mid, down, out, t);
        for (ptrdiff_t x = 3; x < last; x += 3)
            FilterPixel<FilterY, FilterCbCr, -3, 3>(up + x, mid + x, down + x, out + x, t);
        FilterPixel<FilterY, FilterCbCr, -3, 0>(up + last, mid + last, down + last, out + last, t);
    }
}

}  // namespace

void HOST_CDECL FilterAllScalar(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame) {
    FilterBand<true, true>(index, count, live, frame);
}

void HOST_CDECL FilterLumaScalar(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame) {
    FilterBand<true, false>(index, count, live, frame);
}

void HOST_CDECL FilterChromaScalar(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame) {
    FilterBand<false, true>(index, count, live, frame);
}
