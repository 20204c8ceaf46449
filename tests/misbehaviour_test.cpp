// What a real editor may do to the plug-in that an orderly host never shows: every index of a
// frame at once from 15 threads in any order, two filter instances at once on different threads,
// one index run twice, a redraw that re-enters the settings handler for another record, a frame
// 3 pixels wide and 50,000 rows high, strides up to 4x the width. The same file runs under Wine
// and in the native sanitizer builds, where TSan watches the threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "boundaries/editor/process_frame.h"
#include "boundaries/editor/workers.h"
#include "shared/controls.h"
#include "boundaries/editor/settings_handler.h"
#include "tests/reference.h"
#include "tests/test_frames.h"
#include "tests/test_window.h"
#include "tests/worker_cases.h"

namespace {

std::atomic<uint32_t> g_executor_runs{0};

// The host's executor at its most eager: one thread per index, all released together, the indices
// dealt out in a different order on every run.
template <int32_t Threads>
int32_t HOST_CDECL AllAtOnce(ThreadWorker worker, FilterTable* live, ProcInfo* frame) {
    std::vector<int32_t> order(Threads);
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 rng(g_executor_runs.fetch_add(1));
    std::shuffle(order.begin(), order.end(), rng);
    std::atomic<int32_t> waiting{Threads};
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            worker(order[t], Threads, live, frame);
        });
    }
    for (std::thread& t : threads) t.join();
    return 1;
}

// A host that retries: every index on threads at once, then every index again, one after another,
// in the reverse order.
int32_t HOST_CDECL EveryIndexTwice(ThreadWorker worker, FilterTable* live, ProcInfo* frame) {
    AllAtOnce<15>(worker, live, frame);
    for (int32_t index = 14; index >= 0; --index) worker(index, 15, live, frame);
    return 1;
}

// The channel choices ProcessFrame offers, each on both paths.
struct FrameSettings {
    int32_t apply_y, apply_cbcr, sse2;
};
const FrameSettings FRAME_SETTINGS[] = {
    {1, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {1, 0, 1}, {0, 1, 1},
};

Rule RuleFor(const int32_t* checks) {
    return checks[CHECK_VECTOR_RULE] && __builtin_cpu_supports("sse2") ? Rule::Vector : Rule::Integer;
}

void UseChannels(LiveRecord& live, bool filter_y, bool filter_cbcr) {
    live.checks[CHECK_APPLY_Y] = filter_y;
    live.checks[CHECK_APPLY_CBCR] = filter_cbcr;
}

}  // namespace

// Fifteen threads start together, each with one index; frames lower than 15 rows leave some idle.
TEST(HostMisbehaviour, EveryIndexAtOnceFrom15Threads) {
    std::mt19937 rng(15);
    for (const WorkerCase& w : RunnableWorkers()) {
        for (int32_t width : {3, 4, 13, 37, 64}) {
            for (int32_t height : {3, 14, 15, 16, 45}) {
                TestFrame frame(width, height, width + 5, Guard::None, rng);
                LiveRecord live;
                RandomKernel(rng, live.tracks);
                UseChannels(live, w.filter_y, w.filter_cbcr);
                const std::vector<int16_t> expected = ExpectedScratch(frame, live.tracks, w.filter_y, w.filter_cbcr, w.rule);
                const std::vector<int16_t> source = frame.CurrentWords();
                AllAtOnce<15>(w.worker, &live.table, &frame.info);
                ASSERT_EQ(frame.ScratchWords(), expected) << w.name << " " << width << "x" << height;
                ASSERT_EQ(frame.CurrentWords(), source) << w.name << ": the source image was written";
            }
        }
    }
}

// Two live records with different settings, each on its own thread, filtering frames through
// ProcessFrame at the same time on executors of their own: nothing may pass from one to the other.
TEST(HostMisbehaviour, TwoInstancesFilterAtTheSameTime) {
    struct Instance {
        LiveRecord live;
        std::vector<std::unique_ptr<TestFrame>> frames;
        std::vector<std::vector<int16_t>> expected;
    };
    Instance a, b;
    a.live.host.run_threaded = AllAtOnce<15>;
    a.live.checks[CHECK_USE_PRESET] = 1;
    a.live.tracks[TRACK_PRESET] = 2;
    b.live.host.run_threaded = AllAtOnce<7>;
    b.live.checks[CHECK_VECTOR_RULE] = 0;
    UseChannels(b.live, true, false);
    std::mt19937 rng(2);
    RandomKernel(rng, b.live.tracks);  // the automatic divisor, on, settles track 9

    for (Instance* instance : {&a, &b}) {
        int32_t settled[TRACK_COUNT];
        std::copy(instance->live.tracks, instance->live.tracks + TRACK_COUNT, settled);
        if (instance->live.checks[CHECK_USE_PRESET]) {
            std::copy(PresetTable[2], PresetTable[2] + KERNEL_TRACKS, settled);
        } else {
            const int32_t sum = std::accumulate(settled, settled + 9, 0);
            settled[TRACK_DIVISOR] = sum < 1 ? 1 : sum;
        }
        for (int32_t i = 0; i < 12; ++i) {
            std::uniform_int_distribution<int32_t> side(3, 70);
            const int32_t width = side(rng), height = side(rng);
            instance->frames.push_back(std::make_unique<TestFrame>(width, height, width + i % 3, Guard::None, rng));
            // The filtered image comes back as `current`, the exchanged pointer.
            instance->expected.push_back(ExpectedScratch(*instance->frames.back(), settled, instance->live.checks[CHECK_APPLY_Y],
                                                  instance->live.checks[CHECK_APPLY_CBCR],
                                                  RuleFor(instance->live.checks)));
        }
    }
    auto run = [](Instance* instance) {
        for (auto& frame : instance->frames) ProcessFrame(&instance->live.table, &frame->info);
    };
    std::thread first(run, &a), second(run, &b);
    first.join();
    second.join();
    for (Instance* instance : {&a, &b}) {
        for (size_t i = 0; i < instance->frames.size(); ++i)
            ASSERT_EQ(instance->frames[i]->CurrentWords(), instance->expected[i])
                << (instance == &a ? "instance a" : "instance b") << ", frame " << i;
    }
}

// A band filtered a second time comes out the same: the worker reads only `current`.
TEST(HostMisbehaviour, AnIndexRunTwiceGivesTheSameFrame) {
    std::mt19937 rng(22);
    for (const FrameSettings& s : FRAME_SETTINGS) {
        TestFrame frame(29, 31, 32, Guard::None, rng);
        LiveRecord live;
        live.host.run_threaded = EveryIndexTwice;
        live.checks[CHECK_AUTO_DIVISOR] = 0;
        live.checks[CHECK_VECTOR_RULE] = s.sse2;
        UseChannels(live, s.apply_y, s.apply_cbcr);
        RandomKernel(rng, live.tracks);
        const std::vector<int16_t> expected = ExpectedScratch(frame, live.tracks, s.apply_y, s.apply_cbcr, RuleFor(live.checks));
        ProcessFrame(&live.table, &frame.info);
        ASSERT_EQ(frame.CurrentWords(), expected) << "Y " << s.apply_y << " Cb/Cr " << s.apply_cbcr << " SSE2 " << s.sse2;
    }
}

namespace {

LiveRecord* g_other = nullptr;
int32_t g_other_status = 0;
int32_t g_refreshes[2] = {0, 0};

// Record a's redraw moves a control of record b, whose own redraw only counts.
int32_t HOST_CDECL RefreshReentering(FilterTable*) {
    ++g_refreshes[0];
    OnSettingsChanged(&g_other->table, g_other_status);
    return 1;
}

int32_t HOST_CDECL RefreshCounting(FilterTable*) {
    ++g_refreshes[1];
    return 1;
}

}  // namespace

TEST(HostMisbehaviour, RedrawReentersTheSettingsHandlerForAnotherRecord) {
    const std::string plain = "Tavrin";
    const std::string preset5 = "Tavrin #preset \x82\xd4\x82\xea\x82\xe0\x82\xc7\x82\xab" "1";  // ぶれもどき1
    const std::string preset13 = "Tavrin #preset \x83\x47\x83\x93\x83\x7b\x83\x58" "4";            // エンボス4
    struct Case {
        const char* what;
        int32_t a_status, a_preset, b_status, b_use_preset;
        std::string a_caption, b_caption;
        std::vector<int32_t> a_tracks, b_tracks;
    };
    const Case cases[] = {
        {"a picks preset 5, b's divisor is moved", TRACK_CHANGED_STATUS + TRACK_PRESET, 5,
         TRACK_CHANGED_STATUS + TRACK_DIVISOR, 1, preset5, plain, {1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 5},
         {3, 3, 3, 3, 3, 3, 3, 3, 3, 77, 13}},
        {"a's coefficient is moved, b refreshes its preset", TRACK_CHANGED_STATUS + 4, 5, 0, 1, plain, preset13,
         {3, 3, 3, 3, 3, 3, 3, 3, 3, 27, 5}, {0, -2, -2, 0, 1, 0, 2, 2, 0, 1, 13}},
    };
    for (const Case& c : cases) {
        TestWindow window_a, window_b;
        LiveRecord a, b;
        a.table.window = window_a.handle();
        b.table.window = window_b.handle();
        a.host.refresh_window = RefreshReentering;
        b.host.refresh_window = RefreshCounting;
        std::fill(a.tracks, a.tracks + 9, 3);
        std::fill(b.tracks, b.tracks + 9, 3);
        a.tracks[TRACK_PRESET] = c.a_preset;
        b.tracks[TRACK_DIVISOR] = 77;
        b.tracks[TRACK_PRESET] = 13;
        b.checks[CHECK_USE_PRESET] = c.b_use_preset;
        g_other = &b;
        g_other_status = c.b_status;
        g_refreshes[0] = g_refreshes[1] = 0;

        EXPECT_EQ(OnSettingsChanged(&a.table, c.a_status), 1) << c.what;
        EXPECT_EQ(g_refreshes[0], 1) << c.what;
        EXPECT_EQ(g_refreshes[1], 1) << c.what;
        EXPECT_EQ(window_a.Caption(), c.a_caption) << c.what;
        EXPECT_EQ(window_b.Caption(), c.b_caption) << c.what;
        EXPECT_EQ(window_a.CaptionsSet(), 1) << c.what;
        EXPECT_EQ(window_b.CaptionsSet(), 1) << c.what;
        EXPECT_EQ(std::vector<int32_t>(a.tracks, a.tracks + TRACK_COUNT), c.a_tracks) << c.what;
        EXPECT_EQ(std::vector<int32_t>(b.tracks, b.tracks + TRACK_COUNT), c.b_tracks) << c.what;
    }
}

// 50,000 rows, 3 pixels wide, on 15 threads at once, through ProcessFrame, every path; the image
// ends at an inaccessible page.
TEST(HostMisbehaviour, TallNarrowFrameOn15Threads) {
    std::mt19937 rng(50000);
    for (const FrameSettings& s : FRAME_SETTINGS) {
        TestFrame frame(3, 50000, 3, Guard::After, rng);
        LiveRecord live;
        live.host.run_threaded = AllAtOnce<15>;
        live.checks[CHECK_VECTOR_RULE] = s.sse2;
        UseChannels(live, s.apply_y, s.apply_cbcr);
        live.checks[CHECK_USE_PRESET] = 1;
        live.tracks[TRACK_PRESET] = 10;
        const std::vector<int16_t> expected = ExpectedScratch(frame, PresetTable[10], s.apply_y, s.apply_cbcr, RuleFor(live.checks));
        ProcessFrame(&live.table, &frame.info);
        ASSERT_EQ(frame.CurrentWords(), expected) << "Y " << s.apply_y << " Cb/Cr " << s.apply_cbcr << " SSE2 " << s.sse2;
    }
}

// Rows padded up to 4x their width: the padding of `scratch` keeps its sentinels, that of
// `current` is never read into a result.
TEST(HostMisbehaviour, StridesUpTo4xTheWidth) {
    std::mt19937 rng(4);
    for (const WorkerCase& w : RunnableWorkers()) {
        for (int32_t width : {3, 4, 5, 10, 13, 18, 31}) {
            for (int32_t stride : {width + 1, 2 * width + 1, 4 * width}) {
                TestFrame frame(width, 9, stride, Guard::After, rng);
                LiveRecord live;
                RandomKernel(rng, live.tracks);
                UseChannels(live, w.filter_y, w.filter_cbcr);
                const std::vector<int16_t> expected = ExpectedScratch(frame, live.tracks, w.filter_y, w.filter_cbcr, w.rule);
                AllAtOnce<15>(w.worker, &live.table, &frame.info);
                ASSERT_EQ(frame.ScratchWords(), expected) << w.name << " width " << width << " stride " << stride;
            }
        }
    }
}
