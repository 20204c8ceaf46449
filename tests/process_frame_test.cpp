// ProcessFrame: the kernel it settles, the frames it leaves as given, the exchange of the buffers,
// and its output through an executor against the reference model.
#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "boundaries/editor/process_frame.h"
#include "boundaries/editor/workers.h"
#include "shared/controls.h"
#include "tests/reference.h"
#include "tests/test_frames.h"

namespace {

// A host executor that counts its calls and runs the indices on real threads.
int32_t g_executor_calls = 0;
int32_t g_thread_count = 1;

int32_t HOST_CDECL CountingExecutor(ThreadWorker worker, FilterTable* live, ProcInfo* frame) {
    ++g_executor_calls;
    RunThreaded(worker, g_thread_count, live, frame, 3, g_executor_calls);
    return 0;  // the result is the host's business; ProcessFrame must not look at it
}

struct Outcome {
    bool exchanged;
    int32_t executor_calls;
};

Outcome Process(LiveRecord& live, TestFrame& frame) {
    g_executor_calls = 0;
    live.host.run_threaded = CountingExecutor;
    const YcPixel* current = frame.info.current;
    const YcPixel* scratch = frame.info.scratch;
    EXPECT_EQ(ProcessFrame(&live.table, &frame.info), 1);
    const bool exchanged = frame.info.current == scratch && frame.info.scratch == current;
    EXPECT_TRUE(exchanged || (frame.info.current == current && frame.info.scratch == scratch));
    return {exchanged, g_executor_calls};
}

std::vector<int32_t> Tracks(const LiveRecord& live) { return std::vector<int32_t>(live.tracks, live.tracks + 11); }

}  // namespace

TEST(ProcessFrame, BothChannelChecksOffLeaveEverythingAsGiven) {
    std::mt19937 rng(1);
    TestFrame frame(8, 5, 8, Guard::None, rng);
    LiveRecord live;
    live.checks[CHECK_APPLY_Y] = live.checks[CHECK_APPLY_CBCR] = 0;
    live.checks[CHECK_USE_PRESET] = 1;
    live.tracks[TRACK_PRESET] = 4;
    const std::vector<int16_t> a = frame.CurrentWords(), b = frame.ScratchWords();
    const Outcome o = Process(live, frame);
    EXPECT_FALSE(o.exchanged);
    EXPECT_EQ(o.executor_calls, 0);
    EXPECT_EQ(Tracks(live), (std::vector<int32_t>{0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 4}));
    EXPECT_EQ(frame.CurrentWords(), a);
    EXPECT_EQ(frame.ScratchWords(), b);
}

// The kernel each frame is filtered with: the preset (divisor included) when one is in use,
// otherwise the automatic divisor when that is on, otherwise the user's tracks.
TEST(ProcessFrame, SettlesTheKernel) {
    struct Case {
        const char* what;
        int32_t auto_divisor, use_preset;
        std::vector<int32_t> before, after;
    };
    const Case cases[] = {
        {"preset 4, automatic divisor on", 1, 1, {9, 9, 9, 9, 9, 9, 9, 9, 9, 7, 4}, {-1, -1, -1, -1, 9, -1, -1, -1, -1, 1, 4}},
        {"preset 4, automatic divisor off", 0, 1, {9, 9, 9, 9, 9, 9, 9, 9, 9, 7, 4}, {-1, -1, -1, -1, 9, -1, -1, -1, -1, 1, 4}},
        {"preset check 9 counts as on", 5, 9, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 0}},
        {"automatic divisor: sum 35", 1, 0, {1, 2, 3, 4, -5, 6, 7, 8, 9, 1, 0}, {1, 2, 3, 4, -5, 6, 7, 8, 9, 35, 0}},
        {"automatic divisor 5 counts as on", 5, 0, {1, 2, 3, 4, -5, 6, 7, 8, 9, 1, 0}, {1, 2, 3, 4, -5, 6, 7, 8, 9, 35, 0}},
        {"automatic divisor: sum 0", 1, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 77, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {"automatic divisor: sum -1", 1, 0, {0, 0, 0, 0, -1, 0, 0, 0, 0, 77, 0}, {0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0}},
        {"automatic divisor: sum 2304", 1, 0, {256, 256, 256, 256, 256, 256, 256, 256, 256, 1, 0},
         {256, 256, 256, 256, 256, 256, 256, 256, 256, 2304, 0}},
        {"neither: the user's divisor", 0, 0, {1, 2, 3, 4, -5, 6, 7, 8, 9, 77, 0}, {1, 2, 3, 4, -5, 6, 7, 8, 9, 77, 0}},
        {"preset -1 acts as preset 0", 0, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 9, -1}},
        {"preset 14 acts as preset 13", 0, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 14}, {0, -2, -2, 0, 1, 0, 2, 2, 0, 1, 14}},
        {"preset INT_MAX acts as 13", 0, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, INT_MAX}, {0, -2, -2, 0, 1, 0, 2, 2, 0, 1, INT_MAX}},
        {"preset INT_MIN acts as 0", 0, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, INT_MIN}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 9, INT_MIN}},
        // Coefficients a damaged record may hold: the sum is formed in 64 bits and capped.
        {"huge coefficients cap the divisor", 1, 0, {INT_MAX, INT_MAX, 0, 0, 0, 0, 0, 0, 0, 1, 0},
         {INT_MAX, INT_MAX, 0, 0, 0, 0, 0, 0, 0, 2560, 0}},
        {"negative huge coefficients give 1", 1, 0, {INT_MIN, -100000, 0, 0, 0, 0, 0, 0, 0, 9, 0},
         {INT_MIN, -100000, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
    };
    std::mt19937 rng(2);
    for (const Case& c : cases) {
        TestFrame frame(5, 4, 5, Guard::None, rng);
        LiveRecord live;
        live.checks[CHECK_AUTO_DIVISOR] = c.auto_divisor;
        live.checks[CHECK_USE_PRESET] = c.use_preset;
        std::copy(c.before.begin(), c.before.end(), live.tracks);
        const Outcome o = Process(live, frame);
        EXPECT_EQ(Tracks(live), c.after) << c.what;
        EXPECT_TRUE(o.exchanged) << c.what;
        EXPECT_EQ(o.executor_calls, 1) << c.what;
    }
}

// Frames no worker would write: the tracks are settled as for any frame, but no worker runs and
// the buffers are not exchanged, so `current` stays the host's image.
TEST(ProcessFrame, LeavesUnfilterableFramesAsGiven) {
    struct Case {
        const char* what;
        int32_t width, height, stride, divisor;
    };
    const Case cases[] = {
        {"2 pixels wide", 2, 6, 2, 1}, {"2 rows", 6, 2, 6, 1},     {"divisor 0", 6, 6, 6, 0},
        {"divisor -5", 6, 6, 6, -5},   {"stride below width", 6, 6, 5, 1},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        TestFrame frame(6, 6, 6, Guard::None, rng);
        frame.info.width = c.width;
        frame.info.height = c.height;
        frame.info.stride = c.stride;
        LiveRecord live;
        live.checks[CHECK_AUTO_DIVISOR] = 0;
        live.tracks[TRACK_DIVISOR] = c.divisor;
        const std::vector<int16_t> a = frame.CurrentWords(), b = frame.ScratchWords();
        const Outcome o = Process(live, frame);
        EXPECT_FALSE(o.exchanged) << c.what;
        EXPECT_EQ(o.executor_calls, 0) << c.what;
        EXPECT_EQ(frame.CurrentWords(), a) << c.what;
        EXPECT_EQ(frame.ScratchWords(), b) << c.what;
    }
    // The kernel is still settled first: a preset brings a valid divisor, so that frame is filtered.
    TestFrame frame(6, 6, 6, Guard::None, rng);
    LiveRecord live;
    live.checks[CHECK_USE_PRESET] = 1;
    live.tracks[TRACK_DIVISOR] = 0;
    EXPECT_TRUE(Process(live, frame).exchanged);
    EXPECT_EQ(live.tracks[TRACK_DIVISOR], 9);
}

namespace {

struct WorkerCall {
    int32_t index, count;
    FilterTable* live;
    ProcInfo* frame;
    std::thread::id thread;
};
std::vector<WorkerCall> g_calls;

void HOST_CDECL RecordingWorker(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame) {
    g_calls.push_back({index, count, live, frame, std::this_thread::get_id()});
}

}  // namespace

TEST(ProcessFrame, RunsTheWorkerItselfWithoutAHostExecutor) {
    LiveRecord live;
    ProcInfo frame{};
    g_calls.clear();
    EXPECT_EQ(RunSingleThreaded(RecordingWorker, &live.table, &frame), 1);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].index, 0);
    EXPECT_EQ(g_calls[0].count, 1);
    EXPECT_EQ(g_calls[0].live, &live.table);
    EXPECT_EQ(g_calls[0].frame, &frame);
    EXPECT_EQ(g_calls[0].thread, std::this_thread::get_id());

    // Through ProcessFrame with the slot null, the one call covers the whole frame.
    std::mt19937 rng(4);
    TestFrame image(17, 9, 20, Guard::None, rng);
    live.host.run_threaded = nullptr;
    live.checks[CHECK_VECTOR_RULE] = 0;  // the integer rule, which the model below computes
    live.checks[CHECK_USE_PRESET] = 1;
    live.tracks[TRACK_PRESET] = 1;
    std::vector<int16_t> expected = image.ScratchWords();
    ReferenceFilter(image.info.current, 17, 9, 20, PresetTable[1], true, true, Rule::Integer,
                    reinterpret_cast<YcPixel*>(expected.data()));
    EXPECT_EQ(ProcessFrame(&live.table, &image.info), 1);
    EXPECT_EQ(image.CurrentWords(), expected);
}

// The frame the host gets back, for every channel choice, through its executor on real threads.
TEST(ProcessFrame, FiltersLikeTheReference) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> coefficient(-256, 256), preset(0, PRESET_COUNT - 1), width(3, 60), height(3, 20);
    const int32_t thread_counts[] = {1, 2, 3, 8, 15, 25};
    for (int32_t run = 0; run < 120; ++run) {
        const bool y = run % 3 != 1, cbcr = run % 3 != 0;
        const int32_t w = width(rng), h = height(rng), stride = w + run % 4;
        TestFrame frame(w, h, stride, Guard::None, rng);
        LiveRecord live;
        live.checks[CHECK_VECTOR_RULE] = 0;
        live.checks[CHECK_APPLY_Y] = y;
        live.checks[CHECK_APPLY_CBCR] = cbcr;
        live.checks[CHECK_USE_PRESET] = run % 2;
        live.tracks[TRACK_PRESET] = preset(rng);
        for (int32_t i = 0; i < 9; ++i) live.tracks[i] = coefficient(rng);
        int32_t settled[11];
        std::copy(live.tracks, live.tracks + 11, settled);
        if (run % 2)
            CopyPreset(settled);
        else
            ApplyAutoDivisor(settled);
        const std::vector<int16_t> source = frame.CurrentWords();
        std::vector<int16_t> expected = frame.ScratchWords();  // the scratch image becomes current
        ReferenceFilter(frame.info.current, w, h, stride, settled, y, cbcr, Rule::Integer,
                        reinterpret_cast<YcPixel*>(expected.data()));
        g_thread_count = thread_counts[run % 6];
        ASSERT_TRUE(Process(live, frame).exchanged);
        ASSERT_EQ(frame.CurrentWords(), expected) << "run " << run;
        ASSERT_EQ(frame.ScratchWords(), source) << "run " << run;
    }
}
