// The core's view of a frame: YcPixel rows, read from `source` and written to `target`, and the
// rules of which rows one call filters and which frames no worker filters at all. Every worker,
// the dispatch and the pipeline take these from here.
#pragma once

#include <stddef.h>
#include <stdint.h>

// y, cb and cr as signed 16-bit values, in this order, with no padding: a row of `width` pixels is
// 3 x `width` consecutive words, which is how the vector workers read it.
struct YcPixel {
    int16_t y;
    int16_t cb;
    int16_t cr;
};
static_assert(sizeof(YcPixel) == 6, "YcPixel is three 16-bit values");
static_assert(offsetof(YcPixel, y) == 0 && offsetof(YcPixel, cb) == 2 && offsetof(YcPixel, cr) == 4, "YcPixel order");

// Two images of the same geometry; `stride` is pixels from one row to the next in both. The
// workers write only `target`.
struct FrameView {
    const YcPixel* source;
    YcPixel* target;
    int32_t width;
    int32_t height;
    int32_t stride;
};

// A frame that no worker writes: narrower or lower than 3 pixels, a divisor below 1, or a stride
// below the width (its rows would overlap and the last row would run past the image).
inline bool FrameIsFilterable(const FrameView& frame, int32_t divisor) {
    return frame.height >= 3 && frame.width >= 3 && divisor >= 1 && frame.stride >= frame.width;
}

struct RowBand {
    int32_t first;
    int32_t end;  // one past the last row
    bool empty() const { return first >= end; }
};

// Thread `index` of `count` takes rows index*height/n .. (index+1)*height/n - 1 with
// n = min(count, height): disjoint bands, none empty, covering every row once. The products are
// formed in 64 bits so that frames taller than 46,340 rows are cut correctly too. Indices outside
// 0..n-1 (and any count of 0 or less) get no rows.
inline RowBand MakeRowBand(int32_t index, int32_t count, int32_t height) {
    const int32_t n = count < height ? count : height;
    if (index < 0 || index >= n) return RowBand{0, 0};
    return RowBand{static_cast<int32_t>(int64_t{index} * height / n),
                   static_cast<int32_t>((int64_t{index} + 1) * height / n)};
}
