// Frames for the tests: two images in the host's layout, optionally pressed against an inaccessible
// page so that any read or write outside the rows faults, filled from a seeded generator; and the
// executors that stand in for the host's run_threaded.
#pragma once

#include <stdint.h>

#include <random>
#include <vector>

#include "boundaries/editor/host_api.h"

enum class Guard {
    None,    // plain memory; stride padding holds sentinels
    After,   // each image ends right before an inaccessible page (use stride == width)
    Before,  // each image starts right after an inaccessible page
};

class TestImage {
public:
    TestImage(int32_t width, int32_t height, int32_t stride, Guard guard);
    ~TestImage();
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;

    YcPixel* pixels() const { return pixels_; }
    size_t words() const { return words_; }  // 3 * stride * height, the padding included
    int16_t* data() const { return &pixels_->y; }

private:
    void* region_ = nullptr;
    size_t region_bytes_ = 0;
    YcPixel* pixels_ = nullptr;
    size_t words_ = 0;
    bool virtual_ = false;
};

// A source and a scratch image with a ProcInfo over them. Every word (padding included) of both
// starts random, so words a worker must not write are sentinels.
struct TestFrame {
    TestFrame(int32_t width, int32_t height, int32_t stride, Guard guard, std::mt19937& rng, int32_t extreme_percent = 10);

    std::vector<int16_t> CurrentWords() const;  // all words of `current`, padding included
    std::vector<int16_t> ScratchWords() const;

    TestImage a, b;
    ProcInfo info;
};

// Fills with values from -32768..32767, `extreme_percent` of them the two ends of the range.
void FillRandom(int16_t* words, size_t count, std::mt19937& rng, int32_t extreme_percent);

// Executors: every index 0..count-1 exactly once. `Shuffled` runs them on the calling thread in a
// seeded random order; `Threaded` hands them, shuffled, to `threads` real threads at once.
void RunShuffled(ThreadWorker worker, int32_t count, FilterTable* live, ProcInfo* frame, uint32_t seed);
void RunThreaded(ThreadWorker worker, int32_t count, FilterTable* live, ProcInfo* frame, int32_t threads, uint32_t seed);

// A live record with the table's defaults and a host whose run_threaded is `run` (may be null).
struct LiveRecord {
    LiveRecord();
    LiveRecord(const LiveRecord&) = delete;
    LiveRecord& operator=(const LiveRecord&) = delete;
    int32_t tracks[11];
    int32_t checks[5];
    HostFunctions host{};
    FilterTable table{};
};
