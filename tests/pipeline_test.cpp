// The pipeline's frames of values mapped already against its RGBA frames; and its YUV frames
// against the plain route: the planes mapped by the Y4M rule, the whole
// frame filtered by the reference model, blended by the reference blend, mapped back. Every chroma
// layout and sample size, limited and full range, odd sizes, in place and apart, on one
// participant and on more than there are chroma rows.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <vector>

#include "core/amount.h"
#include "core/rgb_yc.h"
#include "core/yuv_planes.h"
#include "pipeline/frame_pipeline.h"
#include "tests/reference.h"

namespace {

// A frame's planes in one buffer, each row padded past its samples so that a stride is no width.
struct Planes {
    YuvLayout layout;
    std::vector<uint8_t> bytes;
    ptrdiff_t luma_stride, chroma_stride;

    Planes(const YuvLayout& f, std::mt19937& rng) : layout(f) {
        const ptrdiff_t sample = f.bits / 8;
        luma_stride = f.width * sample + 7;
        chroma_stride = f.chroma_width() * sample + 3;
        bytes.resize(size_t(luma_stride * f.height + 2 * chroma_stride * f.chroma_height()));
        for (uint8_t& b : bytes) b = uint8_t(rng());
    }
    YuvPlanes view() {
        uint8_t* const cb = bytes.data() + luma_stride * layout.height;
        return YuvPlanes{{bytes.data(), luma_stride}, {cb, chroma_stride}, {cb + chroma_stride * layout.chroma_height(), chroma_stride}};
    }
};

// What the pipeline must leave in `out`: the plain route, written into a copy of `out`'s bytes so
// that the padding must stay as it was.
std::vector<uint8_t> PlainRoute(Planes& in, const Planes& out, const int32_t* kernel, bool y, bool cbcr, Rule rule,
                                int32_t weight) {
    const YuvLayout& f = in.layout;
    std::vector<YcPixel> values(size_t(f.width) * f.height), filtered(values.size());
    YuvToFrameRows(f, in.view(), 0, f.height, values.data());
    int32_t tracks[10];
    for (int i = 0; i < 9; ++i) tracks[i] = kernel[i];
    tracks[9] = kernel[9];
    ReferenceFilter(values.data(), f.width, f.height, f.width, tracks, y, cbcr, rule, filtered.data());
    for (size_t i = 0; i < values.size(); ++i) {
        filtered[i].y = ReferenceBlend(values[i].y, filtered[i].y, weight);
        filtered[i].cb = ReferenceBlend(values[i].cb, filtered[i].cb, weight);
        filtered[i].cr = ReferenceBlend(values[i].cr, filtered[i].cr, weight);
    }
    Planes expected = out;
    FrameToYuvRows(f, filtered.data(), 0, f.height, expected.view());
    return expected.bytes;
}

}  // namespace

TEST(PipelineYuv, MatchesThePlainRoute) {
    struct Layout {
        ChromaBlock block;
        int32_t bits;
        bool full;
    };
    const Layout layouts[] = {{CHROMA_420, 8, false}, {CHROMA_420, 8, true}, {CHROMA_422, 8, false},
                              {CHROMA_444, 8, true},  {CHROMA_420, 16, false}, {CHROMA_444, 16, true}};
    const int32_t sizes[][2] = {{3, 3}, {4, 5}, {17, 7}, {33, 12}, {1283, 31}};
    const double amounts[] = {1.0, 0.37};
    std::mt19937 rng(11);
    for (const Layout& l : layouts) {
        for (const auto& size : sizes) {
            const YuvLayout f{size[0], size[1], l.bits, l.block, Y4mSampleMapping(l.bits, l.full)};
            for (int32_t participants : {1, 3, 16}) {
                std::unique_ptr<FramePipeline> pipeline = FramePipeline::Make(uint32_t(f.width), uint32_t(f.height), participants);
                ASSERT_TRUE(pipeline);
                for (int round = 0; round < 4; ++round) {
                    int32_t kernel[10];
                    for (int i = 0; i < 9; ++i) kernel[i] = int32_t(rng() % 513) - 256;
                    kernel[9] = round == 0 ? 1 : 1 + int32_t(rng() % 2560);
                    const bool vector = round % 2 == 0, y = round != 1, cbcr = round != 2;
                    const double amount = amounts[round % 2];
                    FrameSettings settings{};
                    for (int i = 0; i < 9; ++i) settings.kernel.taps[i] = kernel[i];
                    settings.kernel.divisor = kernel[9];
                    settings.kernel.rule = vector ? KernelRule::VECTOR : KernelRule::INTEGER;
                    settings.kernel.y = y;
                    settings.kernel.cbcr = cbcr;
                    settings.amount_weight = AmountWeight(amount);
                    const Rule rule = vector ? Rule::Vector : Rule::Integer;
                    SCOPED_TRACE(testing::Message() << f.width << "x" << f.height << " block " << l.block.width << "x"
                                                    << l.block.height << " bits " << l.bits << " full " << l.full
                                                    << " participants " << participants << " round " << round);

                    Planes in(f, rng), apart(f, rng);
                    const std::vector<uint8_t> want = PlainRoute(in, apart, kernel, y, cbcr, rule, ReferenceAmountWeight(amount));
                    ASSERT_TRUE(pipeline->FilterYuv(settings, f, in.view(), apart.view()));
                    EXPECT_EQ(apart.bytes, want) << "apart";

                    Planes same(f, rng);
                    const std::vector<uint8_t> want_same = PlainRoute(same, same, kernel, y, cbcr, rule, ReferenceAmountWeight(amount));
                    ASSERT_TRUE(pipeline->FilterYuv(settings, f, same.view(), same.view()));
                    EXPECT_EQ(same.bytes, want_same) << "in place";
                }
            }
        }
    }
}

// The Y4M rule's loops (the looked-up way in, the shifted way back, the loops of MLT's layouts)
// against its formulas written out with plain division: value = 4096 (sample - offset) / span,
// sample = offset + span x (mean of the block's values) / 4096, each rounded halves away from zero,
// the sample clamped. Values over the whole 16-bit range, in planes and packed YUYV, whole blocks
// and the half ones at odd edges, bands that start inside the frame.
TEST(YuvRule, LoopsEqualTheFormulas) {
    auto divide = [](int64_t num, int64_t den) { return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den); };
    std::mt19937 rng(33);
    for (const ChromaBlock block : {CHROMA_420, CHROMA_422, CHROMA_444}) {
        for (const bool packed : {false, true}) {
            if (packed && block.width * 10 + block.height != 21) continue;  // YUYV is 4:2:2
            for (const bool full : {false, true}) {
                for (const auto& size : {std::pair{256, 32}, std::pair{7, 5}}) {
                    const YuvLayout f{size.first, size.second, 8, block, Y4mSampleMapping(8, full)};
                    const ptrdiff_t cw = f.chroma_width(), ch = f.chroma_height();
                    const ptrdiff_t stride = packed ? 4 * cw : f.width;
                    std::vector<uint8_t> bytes(size_t(packed ? stride * f.height : f.width * f.height + 2 * cw * ch));
                    for (uint8_t& b : bytes) b = uint8_t(rng());
                    uint8_t* const d = bytes.data();
                    const YuvPlanes planes = packed ? YuvPlanes{{d, stride, 2}, {d + 1, stride, 4}, {d + 3, stride, 4}}
                                                    : YuvPlanes{{d, f.width}, {d + f.width * f.height, cw}, {d + f.width * f.height + cw * ch, cw}};
                    SCOPED_TRACE(testing::Message() << f.width << "x" << f.height << " block " << block.width << "x" << block.height
                                                    << (packed ? " YUYV" : " planes") << " full " << full);
                    auto sample = [&](const YuvPlane& p, ptrdiff_t x, ptrdiff_t y) -> uint8_t& { return p.data[y * p.stride + x * p.pitch]; };
                    std::vector<YcPixel> values(size_t(f.width) * f.height);
                    YuvToFrameRows(f, planes, 0, f.height, values.data());
                    for (int32_t y = 0; y < f.height; ++y) {
                        for (int32_t x = 0; x < f.width; ++x) {
                            const YcPixel& v = values[size_t(y) * f.width + x];
                            const int32_t cx = x / block.width, cy = y / block.height;
                            ASSERT_EQ(v.y, divide(4096 * (sample(planes.y, x, y) - f.mapping.luma.offset), f.mapping.luma.span));
                            ASSERT_EQ(v.cb, divide(4096 * (sample(planes.cb, cx, cy) - f.mapping.chroma.offset), f.mapping.chroma.span));
                            ASSERT_EQ(v.cr, divide(4096 * (sample(planes.cr, cx, cy) - f.mapping.chroma.offset), f.mapping.chroma.span));
                        }
                    }
                    // Any values a filter may leave, the extremes among them; on the larger frame every
                    // remainder of the divisions, so that each halfway case of each sign comes: luma
                    // steps through them pixel by pixel, chroma block by block (a block's pixels equal).
                    for (int32_t y = 0; y < f.height; ++y) {
                        for (int32_t x = 0; x < f.width; ++x) {
                            const int16_t pick[3] = {int16_t(rng()), int16_t(rng() % 6000 - 1000), int16_t(rng() % 2 ? 32767 : -32768)};
                            const int32_t i = y * f.width + x, b = (y / block.height) * int32_t(cw) + x / block.width;
                            const int16_t swept = int16_t(i * 7919), block_swept = int16_t(b * 7919);
                            values[size_t(i)] = f.width > 8 ? YcPixel{swept, block_swept, int16_t(-block_swept)}
                                                            : YcPixel{pick[rng() % 3], pick[rng() % 3], pick[rng() % 3]};
                        }
                    }
                    const int32_t split = block.height;  // two bands, the second from a whole chroma row
                    FrameToYuvRows(f, values.data(), 0, split, planes);
                    FrameToYuvRows(f, values.data() + size_t(split) * f.width, split, f.height, planes);
                    auto mapped = [&](int64_t sum, int64_t count, const SampleRange& r) {
                        const int64_t s = r.offset + divide(sum * r.span, 4096 * count);
                        return s < 0 ? 0 : s > 255 ? 255 : s;
                    };
                    for (int32_t y = 0; y < f.height; ++y)
                        for (int32_t x = 0; x < f.width; ++x)
                            ASSERT_EQ(sample(planes.y, x, y), mapped(values[size_t(y) * f.width + x].y, 1, f.mapping.luma)) << x << "," << y;
                    for (int32_t cy = 0; cy < ch; ++cy) {
                        for (int32_t cx = 0; cx < cw; ++cx) {
                            int64_t cb = 0, cr = 0, count = 0;
                            for (int32_t y = cy * block.height; y < (cy + 1) * block.height && y < f.height; ++y)
                                for (int32_t x = cx * block.width; x < (cx + 1) * block.width && x < f.width; ++x, ++count)
                                    cb += values[size_t(y) * f.width + x].cb, cr += values[size_t(y) * f.width + x].cr;
                            ASSERT_EQ(sample(planes.cb, cx, cy), mapped(cb, count, f.mapping.chroma)) << cx << "," << cy;
                            ASSERT_EQ(sample(planes.cr, cx, cy), mapped(cr, count, f.mapping.chroma)) << cx << "," << cy;
                        }
                    }
                }
            }
        }
    }
}

// Frames no worker writes come back as they went in, sample for sample.
TEST(PipelineYuv, FramesNoWorkerWritesAreCopied) {
    std::mt19937 rng(5);
    const struct {
        int32_t width, height;
        bool y, cbcr;
    } cases[] = {{2, 9, true, true}, {9, 2, true, true}, {9, 9, false, false}};
    for (const auto& c : cases) {
        const YuvLayout f{c.width, c.height, 8, CHROMA_420, Y4mSampleMapping(8, false)};
        std::unique_ptr<FramePipeline> pipeline = FramePipeline::Make(uint32_t(f.width), uint32_t(f.height), 2);
        FrameSettings settings{};
        settings.kernel.taps[4] = 3;
        settings.kernel.divisor = 1;
        settings.kernel.rule = KernelRule::VECTOR;
        settings.kernel.y = c.y;
        settings.kernel.cbcr = c.cbcr;
        settings.amount_weight = AMOUNT_WHOLE;
        Planes in(f, rng), out(f, rng);
        ASSERT_TRUE(pipeline->FilterYuv(settings, f, in.view(), out.view()));
        const YuvPlanes a = in.view(), b = out.view();
        for (int32_t y = 0; y < f.height; ++y)
            EXPECT_EQ(0, memcmp(a.y.data + y * a.y.stride, b.y.data + y * b.y.stride, size_t(f.width))) << "row " << y;
        for (int32_t y = 0; y < f.chroma_height(); ++y) {
            EXPECT_EQ(0, memcmp(a.cb.data + y * a.cb.stride, b.cb.data + y * b.cb.stride, size_t(f.chroma_width())));
            EXPECT_EQ(0, memcmp(a.cr.data + y * a.cr.stride, b.cr.data + y * b.cr.stride, size_t(f.chroma_width())));
        }
    }
}

// Interleaved planes (NV12's chroma pairs, packed YUYV and UYVY) are read and written sample for
// sample as the same samples in planes of their own, and the bytes of the other planes between them
// are the filter's too, never stray ones. Odd widths leave a half pair, 16-bit samples a byte order.
TEST(PipelineYuv, InterleavedPlanesEqualSeparatePlanes) {
    enum Order { NV12, YUYV, UYVY };
    std::mt19937 rng(8);
    for (const Order order : {NV12, YUYV, UYVY}) {
        const bool packed = order != NV12;
        for (const int32_t bits : {8, 16}) {
            for (const int32_t width : {6, 7}) {
                const YuvLayout f{width, 5, bits, packed ? CHROMA_422 : CHROMA_420, Y4mSampleMapping(bits, false)};
                const ptrdiff_t sample = bits / 8, cw = f.chroma_width(), ch = f.chroma_height();
                Planes planar(f, rng);
                const YuvPlanes p = planar.view();
                // NV12: the luma plane as it is, one plane of Cb Cr pairs. YUYV: Y0 Cb Y1 Cr per
                // pair; UYVY: Cb Y0 Cr Y1.
                const ptrdiff_t stride = packed ? 4 * cw * sample + 5 : 2 * cw * sample + 3;
                std::vector<uint8_t> bytes(size_t(stride * (packed ? f.height : ch) + (packed ? 0 : p.y.stride * f.height)));
                const ptrdiff_t luma_at = packed ? 0 : stride * ch;
                auto layout = [&](uint8_t* base) {
                    uint8_t* const row = base + luma_at;
                    switch (order) {
                        case NV12: return YuvPlanes{{row, p.y.stride}, {base, stride, 2}, {base + sample, stride, 2}};
                        case YUYV: return YuvPlanes{{row, stride, 2}, {row + sample, stride, 4}, {row + 3 * sample, stride, 4}};
                        case UYVY: return YuvPlanes{{row + sample, stride, 2}, {row, stride, 4}, {row + 2 * sample, stride, 4}};
                    }
                    return YuvPlanes{};
                };
                const YuvPlanes interleaved = layout(bytes.data());
                auto copy = [&](const YuvPlane& from, const YuvPlane& to, int32_t samples, int32_t rows) {
                    for (int32_t y = 0; y < rows; ++y)
                        for (int32_t x = 0; x < samples; ++x)
                            memcpy(to.data + y * to.stride + x * to.pitch * sample, from.data + y * from.stride + x * sample, size_t(sample));
                };
                const int32_t chroma_rows = packed ? f.height : int32_t(ch);
                copy(p.y, interleaved.y, f.width, f.height);
                copy(p.cb, interleaved.cb, int32_t(cw), chroma_rows);
                copy(p.cr, interleaved.cr, int32_t(cw), chroma_rows);

                FrameSettings settings{};
                for (int i = 0; i < 9; ++i) settings.kernel.taps[i] = int32_t(rng() % 11) - 5;
                settings.kernel.divisor = 3;
                settings.kernel.rule = KernelRule::VECTOR;
                settings.kernel.y = settings.kernel.cbcr = true;
                settings.amount_weight = AmountWeight(0.5);
                std::unique_ptr<FramePipeline> pipeline = FramePipeline::Make(uint32_t(f.width), uint32_t(f.height), 3);
                Planes planar_out = planar;
                ASSERT_TRUE(pipeline->FilterYuv(settings, f, p, planar_out.view()));
                std::vector<uint8_t> want = bytes;
                ASSERT_TRUE(pipeline->FilterYuv(settings, f, interleaved, interleaved));
                const YuvPlanes e = planar_out.view(), w = layout(want.data());
                copy(e.y, w.y, f.width, f.height);
                copy(e.cb, w.cb, int32_t(cw), chroma_rows);
                copy(e.cr, w.cr, int32_t(cw), chroma_rows);
                const char* const names[] = {"NV12", "YUYV", "UYVY"};
                EXPECT_EQ(bytes, want) << names[order] << " bits " << bits << " width " << width;
            }
        }
    }
}

// A host that keeps a picture's values mapped (the playground) gets the RGBA route's bytes, alpha
// included, on every size, rule, group and amount.
TEST(PipelineMapped, EqualsTheRgbaRoute) {
    std::mt19937 rng(21);
    const int32_t sizes[][2] = {{3, 3}, {17, 7}, {1283, 31}, {64, 300}};
    for (const auto& size : sizes) {
        const uint32_t w = uint32_t(size[0]), h = uint32_t(size[1]);
        for (int32_t participants : {1, 4}) {
            std::unique_ptr<FramePipeline> pipeline = FramePipeline::Make(w, h, participants);
            ASSERT_TRUE(pipeline);
            for (int round = 0; round < 4; ++round) {
                std::vector<uint8_t> rgba(size_t(w) * h * 4);
                for (uint8_t& b : rgba) b = uint8_t(rng());
                std::vector<YcPixel> values(size_t(w) * h);
                RgbRowToYc(rgba.data(), 4, int32_t(w * h), values.data());
                FrameSettings settings{};
                for (int i = 0; i < 9; ++i) settings.kernel.taps[i] = int32_t(rng() % 21) - 10;
                settings.kernel.divisor = 1 + int32_t(rng() % 40);
                settings.kernel.rule = round % 2 ? KernelRule::INTEGER : KernelRule::VECTOR;
                settings.kernel.y = round != 2;
                settings.kernel.cbcr = round != 3;
                settings.amount_weight = round == 1 ? AmountWeight(0.37) : AMOUNT_WHOLE;
                std::vector<uint8_t> by_rgba(rgba.size(), 0xa5), by_values(rgba.size(), 0x5a);
                pipeline->FilterRgba(settings, rgba.data(), by_rgba.data());
                pipeline->FilterMapped(settings, values.data(), rgba.data(), by_values.data());
                ASSERT_EQ(by_values, by_rgba) << w << "x" << h << " participants " << participants << " round " << round;
            }
        }
    }
}
