// tavrin-bench: the workers on 1920x1080 and 3840x2160 frames beside a memcpy of the same frame,
// one thread and all threads, medians of repeated runs. Links the plug-in's own objects.
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "filter/workers.h"
#include "settings/controls.h"

namespace {

double Now() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / double(f.QuadPart);
}

template <class F>
double MedianMs(int repeats, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const double t0 = Now();
        f();
        times.push_back((Now() - t0) * 1000);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void OnThreads(int32_t count, void (*work)(int32_t, int32_t, void*), void* arg) {
    if (count == 1) return work(0, 1, arg);
    std::vector<std::thread> threads;
    for (int32_t i = 0; i < count; ++i) threads.emplace_back(work, i, count, arg);
    for (std::thread& t : threads) t.join();
}

struct Job {
    ThreadWorker worker;
    FilterTable* live;
    ProcInfo* frame;
};

struct Row {
    const char* name;
    ThreadWorker worker;
    int32_t y, cbcr;  // the channel checks it runs with
};

const Row ROWS[] = {
    {"FilterAllScalar", FilterAllScalar, 1, 1},
    {"FilterLumaScalar", FilterLumaScalar, 1, 0},
    {"FilterAllSse2", FilterAllSse2, 1, 1},
    {"FilterMaskedSse2 Y", FilterMaskedSse2, 1, 0},
    {"FilterMaskedSse2 CbCr", FilterMaskedSse2, 0, 1},
};

void BenchSize(int32_t width, int32_t height, int32_t repeats, int32_t all) {
    std::vector<YcPixel> a(size_t(width) * height), b(a.size());
    std::mt19937 rng(1);
    for (YcPixel& p : a) p = YcPixel{int16_t(rng() % 4097), int16_t(int(rng() % 4097) - 2048), int16_t(int(rng() % 4097) - 2048)};

    int32_t tracks[TRACK_COUNT], checks[CHECK_COUNT];
    std::copy(PresetTable[1], PresetTable[1] + KERNEL_TRACKS, tracks);
    tracks[TRACK_PRESET] = 1;
    std::copy(CHECK_DEFAULTS, CHECK_DEFAULTS + CHECK_COUNT, checks);
    FilterTable live{};
    live.track_values = tracks;
    live.check_values = checks;
    ProcInfo frame{};
    frame.current = a.data();
    frame.scratch = b.data();
    frame.width = width;
    frame.height = height;
    frame.stride = width;

    printf("\n%dx%d, %d repeats, median ms per frame; %d hardware threads\n", width, height, repeats, all);
    printf("%-22s %8s %10s %10s\n", "variant", "threads", "ms", "x memcpy");
    for (int32_t threads : {1, all}) {
        struct Copy {
            YcPixel *a, *b;
            size_t n;
        } copy{a.data(), b.data(), a.size()};
        const double floor = MedianMs(repeats, [&] {
            OnThreads(threads, [](int32_t i, int32_t n, void* arg) {
                Copy* c = static_cast<Copy*>(arg);
                const size_t first = c->n * i / n, end = c->n * (i + 1) / n;
                memcpy(c->b + first, c->a + first, (end - first) * sizeof(YcPixel));
            }, &copy);
        });
        printf("%-22s %8d %10.2f %10.2f\n", "memcpy", threads, floor, 1.0);
        for (const Row& row : ROWS) {
            checks[CHECK_APPLY_Y] = row.y;
            checks[CHECK_APPLY_CBCR] = row.cbcr;
            Job job{row.worker, &live, &frame};
            const double ms = MedianMs(repeats, [&] {
                OnThreads(threads, [](int32_t i, int32_t n, void* arg) {
                    Job* j = static_cast<Job*>(arg);
                    j->worker(i, n, j->live, j->frame);
                }, &job);
            });
            printf("%-22s %8d %10.2f %10.2f\n", row.name, threads, ms, ms / floor);
        }
    }
}

}  // namespace

int main() {
    const int32_t all = static_cast<int32_t>(std::thread::hardware_concurrency());
    BenchSize(1920, 1080, 15, all);
    BenchSize(3840, 2160, 9, all);
    return 0;
}
