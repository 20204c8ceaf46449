#include "core/yuv_planes.h"

#include <string.h>

namespace {

// num / den rounded, halves away from zero; den > 0. The way back always divides by a power of two
// (4096 times the pixels of a block), which a shift does in a fraction of a division's time.
int64_t RoundDivide(int64_t num, int64_t den) {
    if ((den & (den - 1)) == 0) {
        const int shift = __builtin_ctzll(uint64_t(den));
        return num >= 0 ? (num + den / 2) >> shift : -((-num + den / 2) >> shift);
    }
    return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

// The value of every 8-bit sample of a range, so that the way in looks each one up.
struct ValueTable {
    int16_t values[256];
    explicit ValueTable(const SampleRange& range) {
        for (int32_t s = 0; s < 256; ++s) values[s] = SampleToValue(s, range);
    }
};

int32_t Log2(int32_t n) { return __builtin_ctz(uint32_t(n)); }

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

int32_t ValueToSample(int32_t sum, int32_t count, const SampleRange& range, int32_t max_sample) {
    const int64_t s = range.offset + RoundDivide(int64_t{sum} * range.span, int64_t{4096} * count);
    return static_cast<int32_t>(s < 0 ? 0 : s > max_sample ? max_sample : s);
}

namespace {

// Packed YUYV (Y0 Cb Y1 Cr), a pair of pixels in four bytes of a row, has loops of its own. The
// other packed orders (UYVY, YVYU) have the same pitches and take the general loops.
bool IsYuyv(const YuvLayout& f, const YuvPlanes& planes) {
    return f.block.width == 2 && f.block.height == 1 && planes.y.pitch == 2 && planes.cb.pitch == 4 &&
           planes.cr.pitch == 4 && planes.cb.data == planes.y.data + 1 && planes.cr.data == planes.y.data + 3 &&
           planes.cb.stride == planes.y.stride && planes.cr.stride == planes.y.stride;
}

// Rows [first, end) in, one sample at a time: `luma_value` and `chroma_value` give a sample's value
// from its row, the samples' pitch and its column (8-bit samples look it up, 16-bit ones compute it).
template <class LumaValue, class ChromaValue>
void RowsIn(const YuvLayout& f, const YuvPlanes& planes, int32_t first, int32_t end, YcPixel* rows, LumaValue luma_value,
            ChromaValue chroma_value) {
    const int32_t block_shift = Log2(f.block.width);
    for (int32_t y = first; y < end; ++y) {
        const uint8_t* luma = Row(planes.y, y);
        const uint8_t* cb = Row(planes.cb, y / f.block.height);
        const uint8_t* cr = Row(planes.cr, y / f.block.height);
        YcPixel* out = rows + ptrdiff_t(y - first) * f.width;
        for (int32_t x = 0; x < f.width; ++x) {
            const int32_t c = x >> block_shift;
            out[x] = YcPixel{luma_value(luma, planes.y.pitch, x), chroma_value(cb, planes.cb.pitch, c),
                             chroma_value(cr, planes.cr.pitch, c)};
        }
    }
}

}  // namespace

void YuvToFrameRows(const YuvLayout& f, const YuvPlanes& planes, int32_t first, int32_t end, YcPixel* rows) {
    if (f.bits != 8) {
        auto computed = [&](const SampleRange& range) {
            return [&f, &range](const uint8_t* row, int32_t pitch, int32_t x) { return SampleToValue(Sample(row, f.bits, pitch, x), range); };
        };
        RowsIn(f, planes, first, end, rows, computed(f.mapping.luma), computed(f.mapping.chroma));
        return;
    }
    const ValueTable luma_values(f.mapping.luma), chroma_values(f.mapping.chroma);
    if (!IsYuyv(f, planes)) {
        auto looked_up = [](const ValueTable& table) {
            return [&table](const uint8_t* row, int32_t pitch, int32_t x) { return table.values[row[x * pitch]]; };
        };
        RowsIn(f, planes, first, end, rows, looked_up(luma_values), looked_up(chroma_values));
        return;
    }
    for (int32_t y = first; y < end; ++y) {
        const uint8_t* in = Row(planes.y, y);
        YcPixel* out = rows + ptrdiff_t(y - first) * f.width;
        const int32_t pairs = f.width / 2;
        for (int32_t c = 0; c < pairs; ++c, in += 4, out += 2) {
            const int16_t cb = chroma_values.values[in[1]], cr = chroma_values.values[in[3]];
            out[0] = YcPixel{luma_values.values[in[0]], cb, cr};
            out[1] = YcPixel{luma_values.values[in[2]], cb, cr};
        }
        if (f.width % 2) *out = YcPixel{luma_values.values[in[0]], chroma_values.values[in[1]], chroma_values.values[in[3]]};
    }
}

// The 8-bit way back of ValueToSample for a sum of 2^count_shift values, with no branch: the
// products stay within 32 bits, the division is a shift, and a negative quotient's halves round
// away from zero as (n + half - 1) >> shift does.
inline int32_t SampleOf8(int32_t sum, int32_t count_shift, int32_t offset, int32_t span) {
    const int32_t n = sum * span, shift = 12 + count_shift, half = 1 << (shift - 1);
    const int32_t s = offset + ((n + half + (n >> 31)) >> shift);
    return s < 0 ? 0 : s > 255 ? 255 : s;
}

namespace {

// Columns from `from_x` (luma) and `from_cx` (chroma) on of the chroma row `cy`, within rows
// [first, end), by the rule as it stands: any depth, shape or edge.
void BlockRowTail(const YuvLayout& f, const YcPixel* rows, int32_t first, int32_t end, const YuvPlanes& planes,
                  int32_t cy, int32_t from_cx) {
    const SampleMapping& m = f.mapping;
    const int32_t bw = f.block.width, bh = f.block.height, top = cy * bh, bottom = top + bh < end ? top + bh : end;
    auto at = [&](int32_t x, int32_t y) -> const YcPixel& { return rows[ptrdiff_t(y - first) * f.width + x]; };
    for (int32_t y = top; y < bottom; ++y) {
        uint8_t* luma = Row(planes.y, y);
        for (int32_t x = from_cx * bw; x < f.width; ++x)
            StoreSample(luma, f.bits, planes.y.pitch, x, ValueToSample(at(x, y).y, 1, m.luma, m.max_sample));
    }
    uint8_t* cb = Row(planes.cb, cy);
    uint8_t* cr = Row(planes.cr, cy);
    for (int32_t cx = from_cx; cx < f.chroma_width(); ++cx) {
        int32_t sum_cb = 0, sum_cr = 0, count = 0;
        for (int32_t y = top; y < bottom; ++y) {
            for (int32_t x = cx * bw; x < cx * bw + bw && x < f.width; ++x, ++count) {
                sum_cb += at(x, y).cb;
                sum_cr += at(x, y).cr;
            }
        }
        StoreSample(cb, f.bits, planes.cb.pitch, cx, ValueToSample(sum_cb, count, m.chroma, m.max_sample));
        StoreSample(cr, f.bits, planes.cr.pitch, cx, ValueToSample(sum_cr, count, m.chroma, m.max_sample));
    }
}

// The whole 8-bit blocks of one chroma row, for a block shape and pitches known when compiling: the
// loops the compiler unrolls. The same sums and rounding as the rule's (SampleOf8).
template <int32_t BW, int32_t BH, int32_t YP, int32_t CP>
void WholeBlocks8(const YuvLayout& f, const YcPixel* top_row, int32_t blocks, uint8_t* const luma[BH], uint8_t* cb, uint8_t* cr) {
    constexpr int32_t count_shift = BW * BH == 4 ? 2 : BW * BH == 2 ? 1 : 0;
    // Held apart from the frame's bytes, which the stores could otherwise be taken to change.
    const int32_t luma_offset = f.mapping.luma.offset, luma_span = f.mapping.luma.span;
    const int32_t chroma_offset = f.mapping.chroma.offset, chroma_span = f.mapping.chroma.span;
    const ptrdiff_t width = f.width;
    uint8_t* const rows[2] = {luma[0], BH > 1 ? luma[BH - 1] : nullptr};
    for (int32_t cx = 0; cx < blocks; ++cx) {
        int32_t sum_cb = 0, sum_cr = 0;
        for (int32_t j = 0; j < BH; ++j) {
            const YcPixel* p = top_row + j * width + cx * BW;
            for (int32_t i = 0; i < BW; ++i) {
                rows[j][(cx * BW + i) * YP] = uint8_t(SampleOf8(p[i].y, 0, luma_offset, luma_span));
                sum_cb += p[i].cb;
                sum_cr += p[i].cr;
            }
        }
        cb[cx * CP] = uint8_t(SampleOf8(sum_cb, count_shift, chroma_offset, chroma_span));
        cr[cx * CP] = uint8_t(SampleOf8(sum_cr, count_shift, chroma_offset, chroma_span));
    }
}

// Packed YUYV: a pair of pixels is one 32-bit word (Y0 Cb Y1 Cr, the first byte lowest in memory),
// built in registers and stored at once, a loop the compiler takes to vectors.
void WholeBlocksYuyv(const YuvLayout& f, const YcPixel* top_row, int32_t blocks, uint8_t* const luma[], uint8_t*, uint8_t*) {
    const int32_t luma_offset = f.mapping.luma.offset, luma_span = f.mapping.luma.span;
    const int32_t chroma_offset = f.mapping.chroma.offset, chroma_span = f.mapping.chroma.span;
    uint8_t* const out = luma[0];
    for (int32_t cx = 0; cx < blocks; ++cx) {
        const YcPixel a = top_row[2 * cx], b = top_row[2 * cx + 1];
        const uint32_t word = uint32_t(SampleOf8(a.y, 0, luma_offset, luma_span)) |
                              uint32_t(SampleOf8(a.cb + b.cb, 1, chroma_offset, chroma_span)) << 8 |
                              uint32_t(SampleOf8(b.y, 0, luma_offset, luma_span)) << 16 |
                              uint32_t(SampleOf8(a.cr + b.cr, 1, chroma_offset, chroma_span)) << 24;
        const uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
        memcpy(out + 4 * cx, bytes, 4);
    }
}

// The shapes with a loop of their own: planar 4:2:0, packed YUYV, planar 4:2:2 and 4:4:4.
struct WholeBlocksShape {
    ChromaBlock block;
    int32_t luma_pitch, chroma_pitch;
    bool yuyv;  // packed in YUYV's byte order (IsYuyv), which UYVY and YVYU share the pitches of
    void (*run)(const YuvLayout&, const YcPixel*, int32_t, uint8_t* const*, uint8_t*, uint8_t*);
};
constexpr WholeBlocksShape WHOLE_BLOCKS[] = {
    {CHROMA_420, 1, 1, false, WholeBlocks8<2, 2, 1, 1>},
    {CHROMA_422, 2, 4, true, WholeBlocksYuyv},
    {CHROMA_422, 1, 1, false, WholeBlocks8<2, 1, 1, 1>},
    {CHROMA_444, 1, 1, false, WholeBlocks8<1, 1, 1, 1>},
};

}  // namespace

void FrameToYuvRows(const YuvLayout& f, const YcPixel* rows, int32_t first, int32_t end, const YuvPlanes& planes) {
    const int32_t bw = f.block.width, bh = f.block.height;
    const WholeBlocksShape* shape = nullptr;
    const bool yuyv = IsYuyv(f, planes);
    if (f.bits == 8 && planes.cb.pitch == planes.cr.pitch)
        for (const WholeBlocksShape& s : WHOLE_BLOCKS)
            if (s.block.width == bw && s.block.height == bh && s.luma_pitch == planes.y.pitch && s.chroma_pitch == planes.cb.pitch &&
                s.yuyv == yuyv)
                shape = &s;
    for (int32_t cy = first / bh; cy * bh < end; ++cy) {
        int32_t from_cx = 0;
        if (shape && cy * bh + bh <= end) {
            uint8_t* luma[2] = {Row(planes.y, cy * bh), bh > 1 ? Row(planes.y, cy * bh + 1) : nullptr};
            from_cx = f.width / bw;
            shape->run(f, rows + ptrdiff_t(cy * bh - first) * f.width, from_cx, luma, Row(planes.cb, cy), Row(planes.cr, cy));
        }
        BlockRowTail(f, rows, first, end, planes, cy, from_cx);
    }
}
