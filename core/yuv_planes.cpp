#include "core/yuv_planes.h"

namespace {

// num / den rounded, halves away from zero; den > 0.
int64_t RoundDivide(int64_t num, int64_t den) { return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den); }

// The same for den = 2^shift, shift > 0: a frame's way back divides by 4096 times a block's count,
// a power of two for whole and halved blocks, and a shift costs a fraction of a division.
int64_t RoundShift(int64_t num, int32_t shift) {
    const int64_t half = int64_t{1} << (shift - 1);
    return num >= 0 ? (num + half) >> shift : -((-num + half) >> shift);
}

// Sample x of a row whose samples lie `pitch` apart.
int32_t Sample(const uint8_t* row, int32_t bits, int32_t pitch, int32_t x) {
    x *= pitch;
    return bits == 8 ? row[x] : row[2 * x] | (row[2 * x + 1] << 8);
}

void StoreSample(uint8_t* row, int32_t bits, int32_t pitch, int32_t x, int32_t sample) {
    x *= pitch;
    if (bits == 8) {
        row[x] = uint8_t(sample);
    } else {
        row[2 * x] = uint8_t(sample);
        row[2 * x + 1] = uint8_t(sample >> 8);
    }
}

uint8_t* Row(const YuvPlane& plane, int32_t y) { return plane.data + ptrdiff_t(y) * plane.stride; }

}  // namespace

SampleMapping Y4mSampleMapping(int32_t bits, bool full_range) {
    const int32_t max_sample = (1 << bits) - 1, scale = 1 << (bits - 8);
    if (full_range) return SampleMapping{{0, max_sample}, {1 << (bits - 1), max_sample}, max_sample};
    return SampleMapping{{16 * scale, 219 * scale}, {128 * scale, 224 * scale}, max_sample};
}

int16_t SampleToValue(int32_t sample, const SampleRange& range) {
    return static_cast<int16_t>(RoundDivide(int64_t{sample - range.offset} * 4096, range.span));
}

namespace {

// ValueToSample's body, inlined into the rows' loops.
inline int32_t ToSample(int32_t sum, int32_t count, const SampleRange& range, int32_t max_sample) {
    const int64_t num = int64_t{sum} * range.span;
    const int64_t s = range.offset + ((count & (count - 1)) == 0 ? RoundShift(num, 12 + __builtin_ctz(uint32_t(count)))
                                                                 : RoundDivide(num, int64_t{4096} * count));
    return static_cast<int32_t>(s < 0 ? 0 : s > max_sample ? max_sample : s);
}

}  // namespace

int32_t ValueToSample(int32_t sum, int32_t count, const SampleRange& range, int32_t max_sample) {
    return ToSample(sum, count, range, max_sample);
}

namespace {

// Rows [first, end) in, with `value(plane, row, x)` the value of sample x of a plane's row.
template <typename Value>
void MapRowsIn(const YuvLayout& f, const YuvPlanes& planes, int32_t first, int32_t end, YcPixel* rows, Value value) {
    for (int32_t y = first; y < end; ++y) {
        const uint8_t* luma = Row(planes.y, y);
        const uint8_t* cb = Row(planes.cb, y / f.block.height);
        const uint8_t* cr = Row(planes.cr, y / f.block.height);
        YcPixel* out = rows + ptrdiff_t(y - first) * f.width;
        for (int32_t x = 0; x < f.width; ++x) {
            const int32_t c = x / f.block.width;
            out[x].y = value(planes.y, luma, x, 0);
            out[x].cb = value(planes.cb, cb, c, 1);
            out[x].cr = value(planes.cr, cr, c, 1);
        }
    }
}

}  // namespace

void YuvToFrameRows(const YuvLayout& f, const YuvPlanes& planes, int32_t first, int32_t end, YcPixel* rows) {
    if (f.bits != 8) {
        return MapRowsIn(f, planes, first, end, rows, [&](const YuvPlane& plane, const uint8_t* row, int32_t x, int chroma) {
            return SampleToValue(Sample(row, f.bits, plane.pitch, x), chroma ? f.mapping.chroma : f.mapping.luma);
        });
    }
    // Every 8-bit sample's value, looked up: a division a sample costs more than the rest of the way in.
    int16_t values[2][256];
    for (int32_t sample = 0; sample < 256; ++sample) {
        values[0][sample] = SampleToValue(sample, f.mapping.luma);
        values[1][sample] = SampleToValue(sample, f.mapping.chroma);
    }
    MapRowsIn(f, planes, first, end, rows, [&](const YuvPlane& plane, const uint8_t* row, int32_t x, int chroma) {
        return values[chroma][row[ptrdiff_t(x) * plane.pitch]];
    });
}

void FrameToYuvRows(const YuvLayout& f, const YcPixel* rows, int32_t first, int32_t end, const YuvPlanes& planes) {
    const SampleMapping& m = f.mapping;
    for (int32_t y = first; y < end; ++y) {
        uint8_t* luma = Row(planes.y, y);
        const YcPixel* in = rows + ptrdiff_t(y - first) * f.width;
        for (int32_t x = 0; x < f.width; ++x) StoreSample(luma, f.bits, planes.y.pitch, x, ToSample(in[x].y, 1, m.luma, m.max_sample));
    }
    // Both chroma planes in one pass over the blocks, each the mean of its block's pixels (fewer
    // at the right and bottom edges).
    const int32_t bw = f.block.width, bh = f.block.height, cw = f.chroma_width();
    for (int32_t cy = first / bh; cy * bh < end; ++cy) {
        const int32_t y0 = cy * bh, y1 = y0 + bh < end ? y0 + bh : end;
        uint8_t* cb = Row(planes.cb, cy);
        uint8_t* cr = Row(planes.cr, cy);
        for (int32_t cx = 0; cx < cw; ++cx) {
            const int32_t x0 = cx * bw, x1 = x0 + bw < f.width ? x0 + bw : f.width;
            int32_t cb_sum = 0, cr_sum = 0;
            for (int32_t y = y0; y < y1; ++y) {
                const YcPixel* in = rows + ptrdiff_t(y - first) * f.width;
                for (int32_t x = x0; x < x1; ++x) cb_sum += in[x].cb, cr_sum += in[x].cr;
            }
            const int32_t count = (y1 - y0) * (x1 - x0);
            StoreSample(cb, f.bits, planes.cb.pitch, cx, ToSample(cb_sum, count, m.chroma, m.max_sample));
            StoreSample(cr, f.bits, planes.cr.pitch, cx, ToSample(cr_sum, count, m.chroma, m.max_sample));
        }
    }
}
