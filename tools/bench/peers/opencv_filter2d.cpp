// The OpenCV peer: filter2D on a CV_16SC3 frame, 3x3, BORDER_REPLICATE, natively on x86-64 Linux.
// Three ways: one thread, OpenCV's own threads (setNumThreads), and row bands on our own threads
// (each band filtered as a view of the whole frame, so its edge rows see their real neighbours).
// As the host's bench does, every call takes the next frame of the ring (bench/ring.h), so that it
// meets frames the processor does not have cached; with "cached" one frame serves every call.
// Prints tab-separated rows: peer, variant, width, height, threads, median, p25, p75 ms; and a row
// per size whose variant is "ring" and whose last three figures are its size in MB.
// Usage: opencv_filter2d REPEATS THREADS,THREADS,... [cached]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "../ring.h"
#include "../spread.h"

namespace {

template <class F>
Spread TimesMs(int repeats, F&& f) {
    std::vector<double> times;
    f();  // warm-up
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return SpreadOf(times);
}

void Print(const char* variant, int width, int height, int threads, const Spread& s) {
    printf("opencv\t%s\t%d\t%d\t%d\t%.3f\t%.3f\t%.3f\n", variant, width, height, threads, s.median, s.p25, s.p75);
}

// Source and destination frames, taken in turn.
struct Ring {
    Ring(int width, int height, bool cached) {
        const size_t pair = 2 * size_t(width) * size_t(height) * 6;
        const size_t count = cached ? 1 : RingFrames(LastLevelCacheBytes(), pair);
        megabytes = double(count * pair) / (1 << 20);
        cv::Mat first(height, width, CV_16SC3);
        cv::randu(first, cv::Scalar::all(-2048), cv::Scalar::all(4096));
        for (size_t i = 0; i < count; ++i) {
            src.push_back(first.clone());
            dst.emplace_back(height, width, CV_16SC3, cv::Scalar::all(0));
        }
    }
    size_t Next() {
        const size_t i = next;
        next = (next + 1) % src.size();
        return i;
    }
    std::vector<cv::Mat> src, dst;
    size_t next = 0;
    double megabytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? atoi(argv[1]) : 15;
    std::vector<int> thread_counts;
    for (const char* p = argc > 2 ? argv[2] : "1"; *p;) {
        thread_counts.push_back(atoi(p));
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
    }
    const bool cached = argc > 3 && strcmp(argv[3], "cached") == 0;
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 1, 2, 1, 2, 4, 2, 1, 2, 1) / 16.0f;
    for (auto [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        Ring ring(width, height, cached);
        Print("ring", width, height, 0, {ring.megabytes, ring.megabytes, ring.megabytes});
        for (int threads : thread_counts) {
            cv::setNumThreads(threads);
            const Spread own = TimesMs(repeats, [&] {
                const size_t f = ring.Next();
                cv::filter2D(ring.src[f], ring.dst[f], -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
            });
            Print("filter2D", width, height, threads, own);
            cv::setNumThreads(1);
            const Spread bands = TimesMs(repeats, [&] {
                const size_t f = ring.Next();
                const cv::Mat& src = ring.src[f];
                cv::Mat& dst = ring.dst[f];
                std::vector<std::thread> pool;
                for (int i = 0; i < threads; ++i) {
                    pool.emplace_back([&, i] {
                        const int first = height * i / threads, end = height * (i + 1) / threads;
                        cv::Mat out = dst.rowRange(first, end);
                        cv::filter2D(src.rowRange(first, end), out, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
                    });
                }
                for (std::thread& t : pool) t.join();
            });
            Print("filter2D row bands", width, height, threads, bands);
            fflush(stdout);
        }
    }
    return 0;
}
