// The host's own pieces, without the plug-in: the pixel mappings against hand-computed values,
// the Y4M header and plane layout, the option rules, and the thread pool's contract.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <atomic>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "shared/host_error.h"
#include "tools/host/labels.h"
#include "core/rgb_yc.h"
#include "core/yuv_planes.h"
#include "tools/host/thread_pool.h"
#include "tools/host/y4m.h"
#include "shared/control_options.h"
#include "tests/colour_rows.h"

namespace {

struct Yc {
    int y, cb, cr;
};

}  // namespace

TEST(PixelFormat, RgbMapsToHandComputedValues) {
    const struct {
        uint8_t rgb[3];
        Yc expected;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{255, 255, 255}, {4096, 0, 0}},
        {{255, 0, 0}, {1225, -691, 2048}},     // 4096*0.299 = 1224.7; cr = 4096*0.701/1.402
        {{0, 255, 0}, {2404, -1357, -1715}},   // 4096*0.587 = 2404.35
        {{0, 0, 255}, {467, 2048, -333}},      // 4096*0.114 = 466.9; cb = 4096*0.886/1.772
        {{128, 64, 32}, {1277, -430, 556}},
    };
    for (const auto& c : cases) {
        const YcPixel p = RgbToYc(c.rgb);
        EXPECT_EQ(p.y, c.expected.y) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
        EXPECT_EQ(p.cb, c.expected.cb) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
        EXPECT_EQ(p.cr, c.expected.cr) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    }
}

TEST(PixelFormat, EveryRgbColourComesBackExactlyAndOutOfRangeValuesClamp) {
    // All 2^24 colours through whole rows, RGBA with its alpha bytes left alone, as the frei0r
    // adapter maps them.
    constexpr int32_t WIDTH = 4096;
    std::vector<uint8_t> back(4 * WIDTH);
    std::vector<YcPixel> row(WIDTH);
    int64_t wrong = 0;
    ForEveryColourRow(WIDTH, [&](uint32_t first, const uint8_t* rgba) {
        for (int32_t x = 0; x < WIDTH; ++x) back[4 * x + 3] = uint8_t(~x);
        RgbRowToYc(rgba, 4, WIDTH, row.data());
        YcRowToRgb(row.data(), WIDTH, back.data(), 4);
        for (int32_t x = 0; x < WIDTH; ++x) {
            const bool same = memcmp(&back[4 * x], &rgba[4 * x], 3) == 0 && back[4 * x + 3] == uint8_t(~x);
            if (!same && wrong++ < 5) ADD_FAILURE() << "colour 0x" << std::hex << (first + x);
        }
    });
    EXPECT_EQ(wrong, 0);

    const struct {
        YcPixel in;
        uint8_t rgb[3];
    } clamped[] = {
        {{-500, 0, 0}, {0, 0, 0}},
        {{6000, 0, 0}, {255, 255, 255}},
        {{2048, 2048, 2048}, {255, 0, 255}},  // R = 0.5 + 0.701, B = 0.5 + 0.886, G below 0
    };
    for (const auto& c : clamped) {
        uint8_t rgb[3];
        YcToRgb(c.in, rgb);
        EXPECT_EQ(std::vector<int>(rgb, rgb + 3), std::vector<int>(c.rgb, c.rgb + 3)) << c.in.y << " " << c.in.cb;
    }
}

TEST(PixelFormat, RowsMatchThePixelMappingForAnyValues) {
    // A filtered frame holds any 16-bit values, extremes included; widths cover every tail of
    // the four-pixel steps.
    std::mt19937 rng(11);
    const int16_t extremes[] = {-32768, -32767, -2049, -1, 0, 1, 4096, 4097, 32767};
    for (int32_t width : {1, 2, 3, 4, 5, 7, 8, 9, 1001}) {
        std::vector<YcPixel> values(size_t(width) * 2);
        for (size_t i = 0; i < values.size(); ++i) {
            const uint32_t r = rng();
            values[i] = i % 3 == 0 ? YcPixel{extremes[r % 9], extremes[(r >> 8) % 9], extremes[(r >> 16) % 9]}
                                   : YcPixel{int16_t(r), int16_t(r >> 16), int16_t(rng())};
        }
        for (int32_t channels : {3, 4}) {
            std::vector<uint8_t> rows(values.size() * channels), pixels(rows.size());
            for (size_t i = 0; i < rows.size(); ++i) rows[i] = pixels[i] = uint8_t(rng());
            YcRowToRgb(values.data(), int32_t(values.size()), rows.data(), channels);
            for (size_t i = 0; i < values.size(); ++i) YcToRgb(values[i], &pixels[i * channels]);
            EXPECT_EQ(rows, pixels) << "width " << width << ", " << channels << " bytes per pixel";
            if (channels == 4) {
                // Alpha from a second row, as the frei0r adapter takes it from its input frame.
                std::vector<uint8_t> alpha_from(rows.size()), with_alpha(rows.size());
                for (size_t i = 0; i < rows.size(); ++i) alpha_from[i] = uint8_t(rng()), with_alpha[i] = uint8_t(rng());
                YcRowToRgba(values.data(), int32_t(values.size()), alpha_from.data(), with_alpha.data());
                for (size_t i = 3; i < rows.size(); i += 4) pixels[i] = alpha_from[i];
                EXPECT_EQ(with_alpha, pixels) << "width " << width << ", alpha from another row";
            }

            std::vector<YcPixel> back(values.size());
            RgbRowToYc(rows.data(), channels, int32_t(values.size()), back.data());
            for (size_t i = 0; i < values.size(); ++i) {
                const YcPixel p = RgbToYc(&rows[i * channels]);
                ASSERT_TRUE(p.y == back[i].y && p.cb == back[i].cb && p.cr == back[i].cr)
                    << "width " << width << ", pixel " << i << ", " << channels << " bytes per pixel";
            }
        }
    }
}

TEST(PixelFormat, Y4mSamplesMapToHandComputedValues) {
    const SampleMapping limited8 = Y4mSampleMapping(8, false), full8 = Y4mSampleMapping(8, true);
    const SampleMapping limited16 = Y4mSampleMapping(16, false), full16 = Y4mSampleMapping(16, true);
    const struct {
        const SampleRange& range;
        int32_t sample, value;
    } cases[] = {
        {limited8.luma, 16, 0},       {limited8.luma, 235, 4096},    {limited8.luma, 0, -299},
        {limited8.luma, 255, 4470},   {limited8.chroma, 16, -2048},  {limited8.chroma, 128, 0},
        {limited8.chroma, 240, 2048}, {limited8.chroma, 0, -2341},   {full8.luma, 255, 4096},
        {full8.chroma, 0, -2056},     {limited16.luma, 4096, 0},     {limited16.luma, 60160, 4096},
        {limited16.chroma, 61440, 2048}, {full16.luma, 65535, 4096}, {full16.chroma, 32768, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(SampleToValue(c.sample, c.range), c.value) << c.sample;

    EXPECT_EQ(ValueToSample(4096, 1, limited8.luma, 255), 235);
    EXPECT_EQ(ValueToSample(-9000, 1, limited8.luma, 255), 0);
    EXPECT_EQ(ValueToSample(9000, 1, limited8.luma, 255), 255);
    EXPECT_EQ(ValueToSample(90000, 1, limited16.luma, 65535), 65535);
    // The mean of 2048, 2048, 2048, -2048 is 1024: 128 + 56.
    EXPECT_EQ(ValueToSample(2048 * 2, 4, limited8.chroma, 255), 184);
    // Every 8-bit sample survives the trip exactly, footroom and headroom included.
    for (int32_t s = 0; s < 256; ++s) {
        EXPECT_EQ(ValueToSample(SampleToValue(s, limited8.luma), 1, limited8.luma, 255), s);
        EXPECT_EQ(ValueToSample(SampleToValue(s, limited8.chroma), 1, limited8.chroma, 255), s);
        EXPECT_EQ(ValueToSample(SampleToValue(s, full8.chroma), 1, full8.chroma, 255), s);
    }
}

// The way back takes a shift where 4096 x count is a power of two: every sum a block of 1 to 4
// values can have, in every range, rounds as the exact quotient does (halves away from zero).
TEST(PixelFormat, Y4mWayBackRoundsEverySumAsTheExactQuotient) {
    for (const int32_t bits : {8, 16})
        for (const bool full : {false, true}) {
            const SampleMapping m = Y4mSampleMapping(bits, full);
            for (const SampleRange& range : {m.luma, m.chroma})
                for (int32_t count = 1; count <= 4; ++count)
                    for (int32_t sum = -32768 * count; sum <= 32767 * count; ++sum) {
                        const int64_t num = int64_t{sum} * range.span, den = int64_t{4096} * count;
                        const int64_t q = (2 * (num < 0 ? -num : num) + den) / (2 * den);
                        const int64_t s = range.offset + (num < 0 ? -q : q);
                        const int32_t want = int32_t(s < 0 ? 0 : s > m.max_sample ? m.max_sample : s);
                        ASSERT_EQ(ValueToSample(sum, count, range, m.max_sample), want)
                            << bits << " bits, full " << full << ", span " << range.span << ", count " << count << ", sum " << sum;
                    }
        }
}

// The way in looks 8-bit samples up: every sample, from planes whose samples lie 1 and 2 apart,
// gives SampleToValue's value.
TEST(PixelFormat, Y4mWayInGivesEverySampleItsValue) {
    for (const bool full : {false, true})
        for (const int32_t pitch : {1, 2}) {
            std::vector<uint8_t> luma(size_t(256 * pitch)), chroma(size_t(128 * pitch));
            for (int32_t x = 0; x < 256; ++x) luma[size_t(x * pitch)] = uint8_t(x);
            for (int32_t x = 0; x < 128; ++x) chroma[size_t(x * pitch)] = uint8_t(255 - 2 * x);
            const YuvLayout layout{256, 1, 8, CHROMA_420, Y4mSampleMapping(8, full)};
            const YuvPlanes planes{{luma.data(), 256 * pitch, pitch}, {chroma.data(), 128 * pitch, pitch}, {chroma.data(), 128 * pitch, pitch}};
            std::vector<YcPixel> rows(256);
            YuvToFrameRows(layout, planes, 0, 1, rows.data());
            for (int32_t x = 0; x < 256; ++x) {
                ASSERT_EQ(rows[size_t(x)].y, SampleToValue(x, layout.mapping.luma)) << "pitch " << pitch << ", sample " << x;
                ASSERT_EQ(rows[size_t(x)].cb, SampleToValue(255 - 2 * (x / 2), layout.mapping.chroma)) << "pitch " << pitch << ", x " << x;
            }
        }
}

TEST(Y4m, HeadersAreUnderstoodOrRefusedWithTheReason) {
    const struct {
        const char* header;
        int32_t width, height, bits;
        ChromaBlock block;
        bool full;
        const char* error;  // a part of the message, or null
    } cases[] = {
        {"YUV4MPEG2 W7 H5 F25:1 Ip A1:1 C444 XYSCSS=444", 7, 5, 8, CHROMA_444, false, nullptr},
        {"YUV4MPEG2 W7 H5", 7, 5, 8, CHROMA_420, false, nullptr},
        {"YUV4MPEG2 H5 W7 C420mpeg2 XCOLORRANGE=FULL", 7, 5, 8, CHROMA_420, true, nullptr},
        {"YUV4MPEG2 W4 H4 C444p16 XCOLORRANGE=LIMITED", 4, 4, 16, CHROMA_444, false, nullptr},
        {"YUV4MPEG2 W4 H4 C420p16", 4, 4, 16, CHROMA_420, false, nullptr},
        {"YUV4MPEG2 W7 H5 C422 XYSCSS=422", 7, 5, 8, CHROMA_422, false, nullptr},
        {"YUV4MPEG2 W8 H2 C422p16 XCOLORRANGE=FULL", 8, 2, 16, CHROMA_422, true, nullptr},
        {"YUV4MPEG2 H5", 0, 0, 0, CHROMA_444, false, "no W"},
        {"YUV4MPEG2 W0 H5", 0, 0, 0, CHROMA_444, false, "bad size W0"},
        {"YUV4MPEG2 W-3 H5", 0, 0, 0, CHROMA_444, false, "bad size W-3"},
        {"YUV4MPEG2 W12x H5", 0, 0, 0, CHROMA_444, false, "bad size W12x"},
        {"YUV4MPEG2 W99999 H5", 0, 0, 0, CHROMA_444, false, "bad size"},
        {"YUV4MPEG2 W16384 H16384", 0, 0, 0, CHROMA_444, false, "too large"},
        {"YUV4MPEG2 W8 H8 C411", 0, 0, 0, CHROMA_444, false, "C411 is not supported"},
        {"YUV4MPEG2 W8 H8 C444p10", 0, 0, 0, CHROMA_444, false, "C444p10 is not supported"},
        {"YUV4MPEG2 W8 H8 Cmono", 0, 0, 0, CHROMA_444, false, "Cmono is not supported"},
        {"YUV4MPEG W8 H8", 0, 0, 0, CHROMA_444, false, "not a Y4M stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        if (c.error) {
            try {
                ParseY4mHeader(c.header, "in.y4m");
                ADD_FAILURE() << "accepted";
            } catch (const HostError& e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
                EXPECT_EQ(std::string(e.what()).rfind("in.y4m: ", 0), 0u) << e.what();
            }
            continue;
        }
        const Y4mFormat f = ParseY4mHeader(c.header, "in.y4m");
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.bits, c.bits);
        EXPECT_EQ(f.block.width, c.block.width);
        EXPECT_EQ(f.block.height, c.block.height);
        EXPECT_EQ(f.full_range, c.full);
    }
    for (const char* bad : {"FRAMEX", "FRAM", "frame", ""}) EXPECT_THROW(CheckY4mFrameHeader(bad, "in", 1), HostError) << bad;
    for (const char* good : {"FRAME", "FRAME Ixyz"}) EXPECT_NO_THROW(CheckY4mFrameHeader(good, "in", 1)) << good;
}

TEST(Y4m, ChromaOf420IsRepeatedOnTheWayInAndAveragedPerBlockOnTheWayOut) {
    // 3x3 pixels: chroma planes 2x2; the right and bottom blocks hold 2 pixels, the corner one 1.
    Y4mFormat f = ParseY4mHeader("YUV4MPEG2 W3 H3 C420jpeg XCOLORRANGE=FULL", "t");
    const uint8_t planes[9 + 4 + 4] = {10, 20, 30, 40, 50, 60, 70, 80, 90,  // Y
                                       0, 64, 128, 255,                      // Cb
                                       255, 128, 64, 0};                     // Cr
    std::vector<YcPixel> frame(9);
    Y4mToFrame(f, planes, frame.data());
    const int cb_of_block[4] = {SampleToValue(0, f.mapping.chroma), SampleToValue(64, f.mapping.chroma),
                                SampleToValue(128, f.mapping.chroma), SampleToValue(255, f.mapping.chroma)};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(frame[size_t(3 * y + x)].cb, cb_of_block[(y / 2) * 2 + x / 2]) << x << "," << y;

    // Full range, 8 bits: sample = 128 + value * 255 / 4096. Block 0 averages 4 values, block 1
    // (column 2, rows 0-1) 2, block 2 (row 2, columns 0-1) 2, block 3 the corner alone.
    const int16_t cb[9] = {0, 100, 2000, 200, 300, -2000, 1000, -1000, 4};
    for (int i = 0; i < 9; ++i) frame[size_t(i)] = YcPixel{0, cb[i], 0};
    uint8_t out[17];
    FrameToY4m(f, frame.data(), out);
    const int expected_cb[4] = {128 + 9,   // mean 150 -> 9.34
                                128 + 0,   // mean 0
                                128 + 0,   // mean 0
                                128 + 0};  // 4 -> 0.25
    for (int b = 0; b < 4; ++b) EXPECT_EQ(out[9 + b], expected_cb[b]) << "block " << b;
    frame[2].cb = 2000 + 2 * 33;  // block 1: mean 33 -> 2.05
    frame[8].cb = -2048;          // corner: -127.5 rounds away from zero
    FrameToY4m(f, frame.data(), out);
    EXPECT_EQ(out[9 + 1], 130);
    EXPECT_EQ(out[9 + 3], 0);
}

TEST(ControlOptionsRules, SyntaxRepeatsAndCombinationsAreRefusedWithAMessage) {
    const struct {
        std::vector<std::string> args;
        const char* error;  // null: accepted
    } cases[] = {
        {{"a", "--preset", "4", "b"}, nullptr},
        {{"--kernel=1,2,1,2,4,2,1,2,1", "--divisor", "16", "--no-auto-divisor"}, nullptr},
        {{"--no-y", "--cbcr", "--no-sse2", "--threads", "3"}, nullptr},
        {{"--preset", "4", "--kernel", "1,1,1,1,1,1,1,1,1"}, "cannot be combined"},
        {{"--divisor", "3", "--preset", "1"}, "cannot be combined"},
        {{"--no-auto-divisor", "--preset", "1"}, "cannot be combined"},
        {{"--kernel", "1,2,3"}, "nine coefficients"},
        {{"--kernel", "1,2,3,4,5,6,7,8,9,10"}, "nine coefficients"},
        {{"--kernel", "1,2,3,4,x,6,7,8,9"}, "'x' is not a whole number"},
        {{"--kernel", "1,2,3,4,,6,7,8,9"}, "not a whole number"},
        {{"--divisor", "4294967297"}, "not a whole number"},
        {{"--divisor", " 3"}, "not a whole number"},
        {{"--divisor"}, "needs a value"},
        {{"--y", "--no-y"}, "given twice"},
        {{"--preset", "1", "--preset", "2"}, "given twice"},
        {{"--sse2=1"}, "takes no value"},
        {{"--blur"}, "unknown option --blur"},
        {{"--threads", "0"}, "outside 1..256"},
        {{"--threads", "257"}, "outside 1..256"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        if (!c.error) {
            EXPECT_NO_THROW(TakeControlOptions(args));
            continue;
        }
        try {
            TakeControlOptions(args);
            ADD_FAILURE() << "accepted";
        } catch (const HostError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    std::vector<std::string> args = {"plugin", "--kernel", "1,2,1,2,4,2,1,2,1", "in", "--no-y", "out"};
    const ControlOptions o = TakeControlOptions(args);
    EXPECT_EQ(args, (std::vector<std::string>{"plugin", "in", "out"}));
    EXPECT_EQ(*o.kernel, (std::vector<int32_t>{1, 2, 1, 2, 4, 2, 1, 2, 1}));
    EXPECT_EQ(o.y, false);
    EXPECT_FALSE(o.cbcr.has_value());
}

namespace {

struct Tally {
    std::vector<std::atomic<int32_t>> calls;
    std::atomic<int32_t> running{0};
    std::atomic<int32_t> overlapped_return{0};
    explicit Tally(int32_t count) : calls(size_t(count)) {}
};

void CountCall(int32_t index, void* context) {
    Tally* t = static_cast<Tally*>(context);
    t->running.fetch_add(1);
    // Some calls take longer, so that a pool returning early would be caught with calls running.
    if (index % 3 == 1) Sleep(0);
    if (index % 7 == 2) Sleep(1);
    t->calls[size_t(index)].fetch_add(1);
    t->running.fetch_sub(1);
}

void ExpectEveryIndexOnce(ThreadPool& pool, int32_t count, int32_t rounds) {
    for (int32_t r = 0; r < rounds; ++r) {
        Tally t(count);
        pool.Run(count, CountCall, &t);
        ASSERT_EQ(t.running.load(), 0) << "returned while calls were running, round " << r;
        for (int32_t i = 0; i < count; ++i) ASSERT_EQ(t.calls[size_t(i)].load(), 1) << "index " << i << ", round " << r;
    }
}

}  // namespace

TEST(ThreadPool, EveryIndexRunsOnceAndRunReturnsOnlyWhenAllHaveEnded) {
    const struct {
        int32_t threads, count, rounds;
        IdlePolicy idle;
    } cases[] = {
        {1, 5, 20, DefaultIdlePolicy()},
        {4, 4, 500, DefaultIdlePolicy()},
        {4, 1, 200, DefaultIdlePolicy()},   // fewer indices than threads
        {3, 17, 200, DefaultIdlePolicy()},  // more indices than threads
        {8, 8, 300, IdlePolicy{0, 0}},   // every hand-off through the blocking path
        {8, 8, 300, IdlePolicy{50, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.count << " indices");
        ThreadPool pool(c.threads, c.idle);
        EXPECT_EQ(pool.threads(), c.threads);
        ExpectEveryIndexOnce(pool, c.count, c.rounds);
    }
}

TEST(ThreadPool, ThreadsAreCreatedOnceAndWakeFromTheirIdleSleep) {
    ThreadPool pool(6, IdlePolicy{0, 0});
    std::set<DWORD> ids;
    struct Seen {
        std::set<DWORD>* ids;
        SRWLOCK lock = SRWLOCK_INIT;
    } seen{&ids};
    for (int round = 0; round < 50; ++round) {
        pool.Run(6, [](int32_t, void* context) {
            Seen* s = static_cast<Seen*>(context);
            AcquireSRWLockExclusive(&s->lock);
            s->ids->insert(GetCurrentThreadId());
            ReleaseSRWLockExclusive(&s->lock);
        }, &seen);
        if (round % 10 == 0) Sleep(20);  // let the threads go to sleep; the next Run must wake them
    }
    EXPECT_LE(ids.size(), 6u);  // the same threads every time: created once, not per Run
    EXPECT_EQ(ids.count(GetCurrentThreadId()), 1u);
    ExpectEveryIndexOnce(pool, 6, 10);
}

TEST(ThreadPool, OneThreadRunsEverythingOnTheCaller) {
    ThreadPool pool(1);
    std::vector<DWORD> ids;
    pool.Run(4, [](int32_t, void* context) { static_cast<std::vector<DWORD>*>(context)->push_back(GetCurrentThreadId()); }, &ids);
    EXPECT_EQ(ids, std::vector<DWORD>(4, GetCurrentThreadId()));
}

TEST(Labels, JapaneseNamesAreTransliteratedForTheAsciiFallback) {
    const struct {
        const char* utf8;
        const char* ascii;
    } cases[] = {
        {"ぼかし1", "bokashi1"},          {"シャープ3", "shaapu3"},        {"ぶれもどき2", "buremodoki2"},
        {"エッジ抽出1", "ejjichuushutsu1"}, {"エッジぼかし(かな?)", "ejjibokashi(kana?)"},
        {"エンボス4", "enbosu4"},          {"キャ ファ ジョ チュ", "kya fa jo chu"}, {"original", "original"},
        {"漢", "?"},                       {"ＡＢ１", "AB1"},
    };
    for (const auto& c : cases) EXPECT_EQ(Transliterate(c.utf8), c.ascii) << c.utf8;
}

TEST(Labels, TheAsciiFallbackDrawsInsideItsBoxOnly) {
    Canvas canvas;
    canvas.width = 200;
    canvas.height = 40;
    canvas.rgb.assign(size_t(canvas.width) * canvas.height * 3, 0);
    std::unique_ptr<LabelWriter> writer = AsciiLabels();
    writer->Write(canvas, 10, 5, 60, "4 シャープ3");
    int32_t lit = 0, outside = 0;
    for (int32_t y = 0; y < canvas.height; ++y) {
        for (int32_t x = 0; x < canvas.width; ++x) {
            if (!canvas.rgb[3 * (size_t(y) * canvas.width + x)]) continue;
            ++lit;
            if (x < 10 || x >= 70 || y < 5 || y >= 5 + writer->line_height()) ++outside;
        }
    }
    EXPECT_GT(lit, 50);
    EXPECT_EQ(outside, 0);
}
