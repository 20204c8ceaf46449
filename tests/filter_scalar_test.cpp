// The integer workers against the reference model and against hand-computed values.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/frame.h"
#include "boundaries/editor/workers.h"
#include "tests/reference.h"
#include "tests/test_frames.h"
#include "tests/worker_cases.h"
#include "shared/controls.h"

namespace {

}  // namespace

// Uniform frames whose sum is S = k11 * value; the results worked out by hand.
TEST(ScalarWorkers, HandComputedValues) {
    struct Case {
        int32_t k11, divisor, value, expected;
    };
    const Case cases[] = {
        {1, 2, -7, -3},        // -7 / 2 truncates toward zero
        {1, 2, 7, 3},
        {1, 9, 9, 1},          // an exact multiple
        {9, 9, 32767, 32767},  // S = 294,903
        {2, 1, 20000, -25536}, // 40,000 wraps to its low 16 bits
        {2, 1, -20000, 25536},
    };
    std::mt19937 rng(1);
    for (const Case& c : cases) {
        TestFrame frame(4, 3, 4, Guard::None, rng);
        for (size_t i = 0; i < frame.a.words(); ++i) frame.a.data()[i] = static_cast<int16_t>(c.value);
        LiveRecord live;
        live.tracks[4] = c.k11;
        live.tracks[9] = c.divisor;
        FilterAllScalar(0, 1, &live.table, &frame.info);
        for (int16_t word : frame.ScratchWords()) ASSERT_EQ(word, c.expected) << c.k11 << " x " << c.value << " / " << c.divisor;
    }
    // All coefficients -256 over -32768 everywhere: S = 75,497,472.
    for (auto [divisor, expected] : {std::pair{2560, 29491}, std::pair{1, 0}}) {
        TestFrame frame(5, 4, 5, Guard::None, rng);
        for (size_t i = 0; i < frame.a.words(); ++i) frame.a.data()[i] = -32768;
        LiveRecord live;
        for (int32_t i = 0; i < 9; ++i) live.tracks[i] = -256;
        live.tracks[9] = divisor;
        FilterAllScalar(0, 1, &live.table, &frame.info);
        for (int16_t word : frame.ScratchWords()) ASSERT_EQ(word, expected) << "divisor " << divisor;
    }
}

// The kernel is a correlation: k00 takes the upper-left neighbour, k22 the lower-right, with the
// edge rule at the borders.
TEST(ScalarWorkers, CornerCoefficientsShiftTheImage) {
    std::mt19937 rng(3);
    const int32_t width = 6, height = 5;
    for (auto [tap, dx] : {std::pair{0, -1}, std::pair{8, 1}}) {
        TestFrame frame(width, height, width, Guard::None, rng, 0);
        LiveRecord live;
        live.tracks[4] = 0;
        live.tracks[tap] = 1;
        FilterAllScalar(0, 1, &live.table, &frame.info);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const int32_t sx = std::clamp(x + dx, 0, width - 1), sy = std::clamp(y + dx, 0, height - 1);
                const YcPixel& in = frame.info.current[sy * width + sx];
                const YcPixel& out = frame.info.scratch[y * width + x];
                ASSERT_TRUE(in.y == out.y && in.cb == out.cb && in.cr == out.cr) << "tap " << tap << " at " << x << "," << y;
            }
        }
    }
}

TEST(RowBand, CutsDisjointBandsCoveringEveryRow) {
    struct Case {
        int32_t height, count;
    };
    EXPECT_EQ(MakeRowBand(0, 3, 10).end, 3);
    EXPECT_EQ(MakeRowBand(1, 3, 10).first, 3);
    EXPECT_EQ(MakeRowBand(1, 3, 10).end, 6);
    EXPECT_EQ(MakeRowBand(2, 3, 10).first, 6);
    EXPECT_EQ(MakeRowBand(2, 3, 10).end, 10);
    for (Case c : {Case{10, 3}, Case{3, 8}, Case{50000, 15}, Case{50000, 65536}, Case{1 << 30, 7}, Case{INT_MAX, 15}}) {
        int32_t next = 0;
        const int32_t n = std::min(c.count, c.height);
        for (int32_t i = 0; i < c.count; ++i) {
            const RowBand band = MakeRowBand(i, c.count, c.height);
            if (i >= n) {
                ASSERT_TRUE(band.empty()) << "surplus index " << i;
                continue;
            }
            ASSERT_EQ(band.first, next) << "height " << c.height << " index " << i;
            ASSERT_GT(band.end, band.first);
            next = band.end;
        }
        ASSERT_EQ(next, c.height);
    }
}

// A frame three pixels wide and 50,000 rows high: the band bounds overflow 32 bits unless formed in
// 64; 65,536 indices leave each row to one index and the rest idle.
TEST(ScalarWorkers, TallFramesAreFilteredOnceEveryRow) {
    std::mt19937 rng(11);
    for (int32_t threads : {15, 65536}) {
        TestFrame frame(3, 50000, 3, Guard::After, rng);
        LiveRecord live;
        RandomKernel(rng, live.tracks);
        const std::vector<int16_t> expected = ExpectedScratch(WorkersOf(Isa::Integer)[0], frame, live);
        RunThreaded(FilterAllScalar, threads, &live.table, &frame.info, 4, threads);
        ASSERT_EQ(frame.ScratchWords(), expected) << threads << " threads";
    }
}

// Coefficients far outside the declared range (a damaged project): each stored word is S modulo
// 2^32, divided with truncation, its low 16 bits kept; the other group is copied, and nothing outside
// the band's rows and the row's words is written. S is formed here in 64 bits and wrapped once.
TEST(ScalarWorkers, OutOfRangeCoefficientsAreHarmless) {
    std::mt19937 rng(13);
    constexpr int32_t W = 9, H = 6, STRIDE = 11;
    for (int32_t k : {100000, -100000, INT_MAX, INT_MIN}) {
        for (const WorkerCase& w : WorkersOf(Isa::Integer)) {
            for (bool symmetric : {true, false}) {
                TestFrame frame(W, H, STRIDE, Guard::None, rng);
                LiveRecord live;
                Configure(w, live);
                // Corners alike and edges alike (the sum of three products), then every tap its own.
                for (int32_t i = 0; i < 9; ++i)
                    live.tracks[i] = symmetric ? (i % 2 ? k : -(k / 3)) : (i % 2 ? k / (i + 1) : -(k / (i + 2)));
                live.tracks[TRACK_DIVISOR] = 7;
                std::vector<int16_t> expected = frame.ScratchWords();
                const RowBand band = MakeRowBand(1, 3, H);  // rows 2 and 3 only
                w.worker(1, 3, &live.table, &frame.info);
                const std::vector<int16_t> source = frame.CurrentWords();
                for (int32_t y = band.first; y < band.end; ++y) {
                    for (int32_t x = 0; x < W; ++x) {
                        for (int32_t c = 0; c < 3; ++c) {
                            const bool filtered = c == 0 ? w.filter_y : w.filter_cbcr;
                            const size_t at = size_t(3 * (y * STRIDE + x) + c);
                            if (!filtered) {
                                expected[at] = source[at];
                                continue;
                            }
                            int64_t sum = 0;
                            for (int32_t dy = -1; dy <= 1; ++dy)
                                for (int32_t dx = -1; dx <= 1; ++dx) {
                                    const int32_t sy = std::clamp(y + dy, 0, H - 1), sx = std::clamp(x + dx, 0, W - 1);
                                    sum += int64_t{live.tracks[(dy + 1) * 3 + dx + 1]} * source[size_t(3 * (sy * STRIDE + sx) + c)];
                                }
                            const int32_t wrapped = int32_t(uint32_t(uint64_t(sum)));
                            expected[at] = int16_t(wrapped / live.tracks[TRACK_DIVISOR]);
                        }
                    }
                }
                ASSERT_EQ(frame.ScratchWords(), expected) << w.name << " k " << k << (symmetric ? " symmetric" : " general");
            }
        }
    }
}
