// YUV planes <-> YcPixel by the Y4M rule, for every boundary that meets YUV frames (the stand-in
// host's Y4M streams, and the pipeline's YUV frames).
//
// Samples are mapped linearly: value = 4096 (sample - offset) / span, rounded (halves away from
// zero); the way back rounds and clamps to the sample range. Samples outside the nominal range
// (footroom, headroom) keep their distance, so an unfiltered frame comes back unchanged. A chroma
// sample stands for a block of pixels (1x1 at 4:4:4, 2x1 at 4:2:2, 2x2 at 4:2:0): on the way in it
// is repeated over its block, and on the way back it is the mean of its block's values (of fewer
// pixels at an odd edge), rounded once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/frame.h"

struct SampleRange {
    int32_t offset;  // the sample of value 0: black, or no colour difference
    int32_t span;    // samples from black to white, or from -2048 to 2048
};

struct SampleMapping {
    SampleRange luma, chroma;
    int32_t max_sample;
};

// Limited range (the default): 8-bit Y 16..235 and Cb/Cr 16..240, 16-bit the same times 256.
// Full range: 0..2^bits-1, colour difference centred on 2^(bits-1).
SampleMapping Y4mSampleMapping(int32_t bits, bool full_range);

int16_t SampleToValue(int32_t sample, const SampleRange& range);
// The sample for the mean of `count` values whose sum is `sum`, rounded once.
int32_t ValueToSample(int32_t sum, int32_t count, const SampleRange& range, int32_t max_sample);

// The pixels one chroma sample stands for.
struct ChromaBlock {
    int32_t width, height;
};
inline constexpr ChromaBlock CHROMA_444{1, 1}, CHROMA_422{2, 1}, CHROMA_420{2, 2};

// A frame's planes: 8-bit samples, or 16-bit ones stored little-endian.
struct YuvLayout {
    int32_t width, height;
    int32_t bits;  // 8 or 16
    ChromaBlock block;
    SampleMapping mapping;

    int32_t chroma_width() const { return (width + block.width - 1) / block.width; }
    int32_t chroma_height() const { return (height + block.height - 1) / block.height; }
};

struct YuvPlane {
    uint8_t* data;
    ptrdiff_t stride;   // bytes from one row to the next
    int32_t pitch = 1;  // samples from one to the next in a row: more where planes interleave (NV12's
                        // chroma: 2 from data and data + 1; packed YUYV: luma 2, each chroma 4)
};
struct YuvPlanes {
    YuvPlane y, cb, cr;
};

// Rows [first, end) of the planes into `rows` (end - first rows of `width` pixels, stride = width).
void YuvToFrameRows(const YuvLayout& layout, const YuvPlanes& planes, int32_t first, int32_t end, YcPixel* rows);
// Rows [first, end) of `rows` into the planes. `first` is a multiple of the block's height, and
// `end` too or the frame's height: each chroma row is the mean of whole blocks.
void FrameToYuvRows(const YuvLayout& layout, const YcPixel* rows, int32_t first, int32_t end, const YuvPlanes& planes);
