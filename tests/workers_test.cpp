// All nine workers against the reference models through one sweep, once per instruction set:
// every cut of a row into pieces, padded strides whose sentinels must survive, thread counts from 1
// to above the height, indices in shuffled order and on real threads, images pressed against
// inaccessible pages, and the calls that must write nothing.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include "core/cpu_features.h"
#include "tests/worker_cases.h"

class Workers : public PerIsa {};
INSTANTIATE_TEST_SUITE_P(, Workers, testing::Values(Isa::Integer, Isa::Sse2, Isa::Avx2, Isa::Avx512), IsaName);

// Widths 3..80 (every tail shape of every worker at every vector width, the 512-bit masked worker's
// period of 96 words included) and two large ones,
// heights 3..12, random kernels with the extremes mixed in; whole buffers compared, so a write
// beyond a row's words fails too.
TEST_P(Workers, MatchTheReferenceOverRandomFrames) {
    ASSERT_NE(CpuFeatureFlags() & FEATURE_SSE2, 0u) << "these tests need a processor with SSE2";
    const int32_t thread_counts[] = {1, 2, 3, 8, 15, 40};
    std::vector<int32_t> widths;
    for (int32_t width = 3; width <= 80; ++width) widths.push_back(width);
    widths.insert(widths.end(), {333, 1920});
    std::mt19937 rng(20261222);
    int32_t run = 0;
    for (int32_t width : widths) {
        for (int32_t height = 3; height <= 12; ++height) {
            for (const WorkerCase& w : Cases()) {
                ++run;
                const int32_t stride = width + (run % 3 == 0 ? 0 : run % 5 + 1);
                const int32_t threads = thread_counts[run % 6];
                TestFrame frame(width, height, stride, Guard::None, rng);
                LiveRecord live;
                Configure(w, live);
                RandomKernel(rng, live.tracks);
                const std::vector<int16_t> expected = ExpectedScratch(w, frame, live);
                const std::vector<int16_t> source = frame.CurrentWords();
                if (run % 7 == 0)
                    RunThreaded(w.worker, threads, &live.table, &frame.info, 4, run);
                else
                    RunShuffled(w.worker, threads, &live.table, &frame.info, run);
                ASSERT_EQ(frame.ScratchWords(), expected) << w.name << " width " << width << " height " << height
                                                          << " stride " << stride << " threads " << threads;
                ASSERT_EQ(frame.CurrentWords(), source) << w.name << ": the source image was written";
            }
        }
    }
}

// Any read or write outside words 0..3*width-1 of the rows faults: each image ends right before,
// or starts right after, an inaccessible page.
TEST_P(Workers, StayInsideTheImage) {
    std::mt19937 rng(7);
    for (Guard guard : {Guard::After, Guard::Before}) {
        for (int32_t width = 3; width <= 80; ++width) {
            for (int32_t height : {3, 4, 7}) {
                for (const WorkerCase& w : Cases()) {
                    TestFrame frame(width, height, width, guard, rng);
                    LiveRecord live;
                    Configure(w, live);
                    RandomKernel(rng, live.tracks);
                    const std::vector<int16_t> expected = ExpectedScratch(w, frame, live);
                    RunShuffled(w.worker, 2, &live.table, &frame.info, width);
                    ASSERT_EQ(frame.ScratchWords(), expected) << w.name << " width " << width;
                }
            }
        }
    }
}

// Calls that must write nothing, and return before the vector workers touch MXCSR.
TEST_P(Workers, EarlyReturnsWriteNothingAndLeaveMxcsrAlone) {
    struct Case {
        const char* what;
        int32_t width, height, stride, divisor, index, count;
    };
    const Case cases[] = {
        {"width 2", 2, 6, 2, 1, 0, 1},          {"height 2", 6, 2, 6, 1, 0, 1},
        {"width 0", 0, 6, 0, 1, 0, 1},          {"divisor 0", 6, 6, 6, 0, 0, 1},
        {"divisor -5", 6, 6, 6, -5, 0, 1},      {"stride below width", 6, 6, 5, 1, 0, 1},
        {"negative stride", 6, 6, -6, 1, 0, 1}, {"index -1", 6, 6, 6, 1, -1, 1},
        {"count 0", 6, 6, 6, 1, 0, 0},          {"count -3", 6, 6, 6, 1, 0, -3},
        {"index at count", 6, 6, 6, 1, 2, 2},   {"index at height", 6, 4, 6, 1, 4, 8},
    };
    // Rounding up, flush-to-zero, the invalid and inexact flags raised, the underflow mask off.
    const uint32_t distinctive = (0x1F80u & ~0x0800u) | 0x4000 | 0x8000 | 0x0021;
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        for (const WorkerCase& w : Cases()) {
            TestFrame frame(6, 6, 6, Guard::None, rng);
            frame.info.width = c.width;
            frame.info.height = c.height;
            frame.info.stride = c.stride;
            LiveRecord live;
            Configure(w, live);
            live.tracks[9] = c.divisor;
            const std::vector<int16_t> before = frame.ScratchWords();
            const uint32_t caller = _mm_getcsr();
            _mm_setcsr(distinctive);
            w.worker(c.index, c.count, &live.table, &frame.info);
            const uint32_t after = _mm_getcsr();
            _mm_setcsr(caller);
            ASSERT_EQ(frame.ScratchWords(), before) << w.name << ": " << c.what;
            ASSERT_EQ(after, distinctive) << w.name << ": " << c.what;
        }
    }
}
