#include "core/yuv_planes.h"

namespace {

// num / den rounded, halves away from zero; den > 0. The way back divides by a power of two (4096
// times the 1, 2 or 4 pixels of a block), which a shift does with the same result.
inline int64_t RoundDivide(int64_t num, int64_t den) {
    if ((den & (den - 1)) == 0) {
        const int shift = __builtin_ctzll(uint64_t(den));
        return num >= 0 ? (num + den / 2) >> shift : -((-num + den / 2) >> shift);
    }
    return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

// The values of a range's samples: of 8-bit ones from a table made once per call, of 16-bit ones
// each on its own.
class SampleValues {
public:
    SampleValues(int32_t bits, const SampleRange& range) : range_(range), table_(bits == 8) {
        if (table_)
            for (int32_t s = 0; s < 256; ++s) values_[s] = SampleToValue(s, range);
    }
    int16_t operator()(int32_t sample) const { return table_ ? values_[sample] : SampleToValue(sample, range_); }

private:
    SampleRange range_;
    bool table_;
    int16_t values_[256];
};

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

inline int32_t Clamped(int32_t sum, int32_t count, const SampleRange& range, int32_t max_sample) {
    const int64_t s = range.offset + RoundDivide(int64_t{sum} * range.span, int64_t{4096} * count);
    return static_cast<int32_t>(s < 0 ? 0 : s > max_sample ? max_sample : s);
}

}  // namespace

int32_t ValueToSample(int32_t sum, int32_t count, const SampleRange& range, int32_t max_sample) {
    return Clamped(sum, count, range, max_sample);
}

void YuvToFrameRows(const YuvLayout& f, const YuvPlanes& planes, int32_t first, int32_t end, YcPixel* rows) {
    const SampleValues luma_values(f.bits, f.mapping.luma), chroma_values(f.bits, f.mapping.chroma);
    for (int32_t y = first; y < end; ++y) {
        const uint8_t* luma = Row(planes.y, y);
        const uint8_t* cb = Row(planes.cb, y / f.block.height);
        const uint8_t* cr = Row(planes.cr, y / f.block.height);
        YcPixel* out = rows + ptrdiff_t(y - first) * f.width;
        // c = x / block width, counted rather than divided for every pixel.
        for (int32_t x = 0, c = 0, in_block = 0; x < f.width; ++x) {
            out[x].y = luma_values(Sample(luma, f.bits, planes.y.pitch, x));
            out[x].cb = chroma_values(Sample(cb, f.bits, planes.cb.pitch, c));
            out[x].cr = chroma_values(Sample(cr, f.bits, planes.cr.pitch, c));
            if (++in_block == f.block.width) in_block = 0, ++c;
        }
    }
}

void FrameToYuvRows(const YuvLayout& f, const YcPixel* rows, int32_t first, int32_t end, const YuvPlanes& planes) {
    const SampleMapping& m = f.mapping;
    auto at = [&](int32_t x, int32_t y) -> const YcPixel& { return rows[ptrdiff_t(y - first) * f.width + x]; };
    for (int32_t y = first; y < end; ++y) {
        uint8_t* luma = Row(planes.y, y);
        for (int32_t x = 0; x < f.width; ++x) StoreSample(luma, f.bits, planes.y.pitch, x, Clamped(at(x, y).y, 1, m.luma, m.max_sample));
    }
    int16_t YcPixel::*const channels[2] = {&YcPixel::cb, &YcPixel::cr};
    const YuvPlane* chroma_planes[2] = {&planes.cb, &planes.cr};
    const int32_t cw = f.chroma_width();
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t cy = first / f.block.height; cy * f.block.height < end; ++cy) {
            uint8_t* out = Row(*chroma_planes[c], cy);
            for (int32_t cx = 0; cx < cw; ++cx) {
                int32_t sum = 0, count = 0;
                for (int32_t y = cy * f.block.height; y < cy * f.block.height + f.block.height && y < end; ++y) {
                    for (int32_t x = cx * f.block.width; x < cx * f.block.width + f.block.width && x < f.width; ++x) {
                        sum += at(x, y).*channels[c];
                        ++count;
                    }
                }
                StoreSample(out, f.bits, chroma_planes[c]->pitch, cx, Clamped(sum, count, m.chroma, m.max_sample));
            }
        }
    }
}
