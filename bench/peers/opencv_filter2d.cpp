// The OpenCV peer: filter2D on a CV_16SC3 frame, 3x3, BORDER_REPLICATE, natively on x86-64 Linux.
// Three ways: one thread, OpenCV's own threads (setNumThreads), and row bands on our own threads
// (each band filtered as a view of the whole frame, so its edge rows see their real neighbours).
// Prints tab-separated rows: peer, variant, width, height, threads, median ms.
// Usage: opencv_filter2d REPEATS THREADS,THREADS,...
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

template <class F>
double MedianMs(int repeats, F&& f) {
    std::vector<double> times;
    f();  // warm-up
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? atoi(argv[1]) : 15;
    std::vector<int> thread_counts;
    for (const char* p = argc > 2 ? argv[2] : "1"; *p;) {
        thread_counts.push_back(atoi(p));
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
    }
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 1, 2, 1, 2, 4, 2, 1, 2, 1) / 16.0f;
    for (auto [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        cv::Mat src(height, width, CV_16SC3), dst(height, width, CV_16SC3);
        cv::randu(src, cv::Scalar::all(-2048), cv::Scalar::all(4096));
        for (int threads : thread_counts) {
            cv::setNumThreads(threads);
            const double own = MedianMs(repeats, [&] { cv::filter2D(src, dst, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE); });
            printf("opencv\tfilter2D\t%d\t%d\t%d\t%.3f\n", width, height, threads, own);
            cv::setNumThreads(1);
            const double bands = MedianMs(repeats, [&] {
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
            printf("opencv\tfilter2D row bands\t%d\t%d\t%d\t%.3f\n", width, height, threads, bands);
            fflush(stdout);
        }
    }
    return 0;
}
