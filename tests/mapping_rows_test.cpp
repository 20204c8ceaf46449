// The mapping's RGBA rows, each twin (SSE2, or arm64's NEON in its place, AVX2, AVX-512, and the
// AVX-512 way out that streams its stores) through its own entry point, against the per-pixel
// mapping: every colour there and back, and any 16-bit values on the way out, over widths that
// leave every tail of the 16-, 8- and 4-pixel steps and rows that start anywhere in a cache line.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/rgb_yc.h"
#include "core/workers.h"  // which twins the build holds
#include "tests/colour_rows.h"
#include "tests/worker_cases.h"

namespace {

struct MappingTwin {
    const char* name;
    void (*in)(const uint8_t* rgba, int32_t width, YcPixel* out);
    void (*out)(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba);
    Isa isa;  // the instruction set it is built for
};

const MappingTwin TWINS[] = {
    {"Sse2", RgbaRowToYcSse2, YcRowToRgbaSse2, Isa::Sse2},
#if TAVRIN_WIDE_TWINS
    {"Avx2", RgbaRowToYcAvx2, YcRowToRgbaAvx2, Isa::Avx2},
    {"Avx512", RgbaRowToYcAvx512, YcRowToRgbaAvx512, Isa::Avx512},
    {"Avx512Streamed", RgbaRowToYcAvx512, YcRowToRgbaAvx512Streamed, Isa::Avx512},
#endif
};

}  // namespace

// A wide twin is skipped, with a message, where the compiler's runtime finds no such width.
class MappingRows : public testing::TestWithParam<MappingTwin> {
protected:
    void SetUp() override {
        if (!ProcessorRuns(GetParam().isa))
            GTEST_SKIP() << "skipped: no " << (GetParam().isa == Isa::Avx512 ? "AVX-512" : "AVX2") << " on this processor or its system";
    }
};
INSTANTIATE_TEST_SUITE_P(, MappingRows, testing::ValuesIn(TWINS),
                         [](const testing::TestParamInfo<MappingTwin>& info) { return std::string(info.param.name); });

// All 2^24 colours through whole rows: the values those of the per-pixel mapping, and the colours
// back with the alpha bytes kept: in place, as RGBA pictures are mapped back, and from the source
// row, as the frei0r adapter takes them.
TEST_P(MappingRows, EveryRgbColourComesBackExactly) {
    const MappingTwin& twin = GetParam();
    constexpr int32_t WIDTH = 4096;
    std::vector<uint8_t> in_place(4 * WIDTH), from_source(4 * WIDTH);
    std::vector<YcPixel> row(WIDTH);
    int64_t wrong = 0;
    ForEveryColourRow(WIDTH, [&](uint32_t first, const uint8_t* rgba) {
        for (int32_t x = 0; x < WIDTH; ++x) in_place[4 * x + 3] = uint8_t(~x);
        twin.in(rgba, WIDTH, row.data());
        twin.out(row.data(), WIDTH, in_place.data(), in_place.data());
        twin.out(row.data(), WIDTH, rgba, from_source.data());
        for (int32_t x = 0; x < WIDTH; ++x) {
            const YcPixel p = RgbToYc(&rgba[4 * x]);
            const bool same = p.y == row[x].y && p.cb == row[x].cb && p.cr == row[x].cr &&
                              memcmp(&in_place[4 * x], &rgba[4 * x], 3) == 0 && in_place[4 * x + 3] == uint8_t(~x) &&
                              memcmp(&from_source[4 * x], &rgba[4 * x], 4) == 0;
            if (!same && wrong++ < 5) ADD_FAILURE() << "colour 0x" << std::hex << (first + x);
        }
    });
    EXPECT_EQ(wrong, 0);
}

// A filtered frame holds any 16-bit values, extremes included. Each row is mapped in a buffer of
// exactly its own pixels, so a step that reads or writes past the row shows under the sanitizers.
TEST_P(MappingRows, MatchThePixelMappingForAnyValues) {
    const MappingTwin& twin = GetParam();
    std::mt19937 rng(11);
    const int16_t extremes[] = {-32768, -32767, -2049, -1, 0, 1, 4096, 4097, 32767};
    std::vector<int32_t> widths;
    for (int32_t w = 1; w <= 40; ++w) widths.push_back(w);
    widths.push_back(1001);
    for (int32_t width : widths) {
        std::vector<YcPixel> values(static_cast<size_t>(width));
        for (size_t i = 0; i < values.size(); ++i) {
            const uint32_t r = rng();
            values[i] = i % 3 == 0 ? YcPixel{extremes[r % 9], extremes[(r >> 8) % 9], extremes[(r >> 16) % 9]}
                                   : YcPixel{int16_t(r), int16_t(r >> 16), int16_t(rng())};
        }
        std::vector<uint8_t> alpha_from(4 * size_t(width)), rows(alpha_from.size()), expected(alpha_from.size());
        for (size_t i = 0; i < rows.size(); ++i) alpha_from[i] = uint8_t(rng()), rows[i] = expected[i] = uint8_t(rng());
        twin.out(values.data(), width, alpha_from.data(), rows.data());
        for (int32_t x = 0; x < width; ++x) {
            YcToRgb(values[x], &expected[4 * x]);
            expected[4 * x + 3] = alpha_from[4 * x + 3];
        }
        EXPECT_EQ(rows, expected) << "width " << width << ", alpha from another row";

        std::vector<uint8_t> in_place(rows.size());
        for (size_t i = 0; i < in_place.size(); ++i) in_place[i] = uint8_t(rng());
        for (int32_t x = 0; x < width; ++x) expected[4 * x + 3] = in_place[4 * x + 3];
        twin.out(values.data(), width, in_place.data(), in_place.data());
        EXPECT_EQ(in_place, expected) << "width " << width << ", alpha kept in place";

        for (uint8_t& b : rows) b = uint8_t(rng());
        std::vector<YcPixel> back(values.size());
        twin.in(rows.data(), width, back.data());
        for (int32_t x = 0; x < width; ++x) {
            const YcPixel p = RgbToYc(&rows[4 * x]);
            ASSERT_TRUE(p.y == back[x].y && p.cb == back[x].cb && p.cr == back[x].cr) << "width " << width << ", pixel " << x;
        }
    }
}

// A row out may start anywhere in a 64-byte line, at a whole pixel or not: the streamed twin's
// first pixels bring it to a line's start, or it keeps plain stores. Each row ends where its
// allocation does, and nothing before it may change.
TEST_P(MappingRows, RowsOutStartingAnywhereInALine) {
    const MappingTwin& twin = GetParam();
    std::mt19937 rng(12);
    constexpr size_t LINE = 64;
    for (int32_t width : {1, 15, 16, 17, 31, 32, 47, 48, 100, 1001}) {
        std::vector<YcPixel> values(static_cast<size_t>(width));
        for (YcPixel& v : values) v = YcPixel{int16_t(rng()), int16_t(rng() % 4097), int16_t(rng() % 4097 - 2048)};
        const size_t bytes = 4 * size_t(width);
        std::vector<uint8_t> alpha_from(bytes), expected(bytes);
        for (uint8_t& b : alpha_from) b = uint8_t(rng());
        for (int32_t x = 0; x < width; ++x) {
            YcToRgb(values[x], &expected[4 * x]);
            expected[4 * x + 3] = alpha_from[4 * x + 3];
        }
        for (size_t offset = 0; offset < LINE; ++offset) {
            if (offset % 4 != 0 && offset > 3) continue;  // each way into a line once, and a row of no whole pixels
            const std::unique_ptr<uint8_t, void (*)(uint8_t*)> storage(
                static_cast<uint8_t*>(operator new(offset + bytes, std::align_val_t(LINE))),
                [](uint8_t* p) { operator delete(p, std::align_val_t(LINE)); });
            memset(storage.get(), 0x5A, offset + bytes);
            uint8_t* const row = storage.get() + offset;
            twin.out(values.data(), width, alpha_from.data(), row);
            ASSERT_TRUE(memcmp(row, expected.data(), bytes) == 0) << "width " << width << ", offset " << offset;
            for (size_t i = 0; i < offset; ++i) ASSERT_EQ(storage.get()[i], 0x5A) << "width " << width << ", offset " << offset;
        }
    }
}
