// The five workers as the tests run them (the masked one once per channel group), and what the
// reference models say a worker must leave in `scratch`.
#pragma once

#include <stdint.h>

#include <random>
#include <span>
#include <vector>

#include "tests/reference.h"
#include "tests/test_frames.h"

struct WorkerCase {
    const char* name;
    ThreadWorker worker;
    Rule rule;
    bool filter_y, filter_cbcr;
    int32_t y_check, cbcr_check;  // the channel checks it runs with; any non-zero value is on
};

std::span<const WorkerCase> AllWorkers();
std::span<const WorkerCase> ScalarWorkers();
std::span<const WorkerCase> Sse2Workers();

// Sets the live record's channel checks to the case's.
void Configure(const WorkerCase& w, LiveRecord& live);

// A kernel within the declared ranges: random, or all coefficients at one end of the range, or
// equal corners and equal edges (the integer workers sum those differently); divisors 1, 2560 or
// random.
void RandomKernel(std::mt19937& rng, int32_t* tracks);

// Every word of scratch, padding included, as it must be after the frame is filtered with the
// settled `tracks`: the rows by the model, everything else as it was.
std::vector<int16_t> ExpectedScratch(const TestFrame& frame, const int32_t* tracks, bool filter_y, bool filter_cbcr,
                                     Rule rule);
std::vector<int16_t> ExpectedScratch(const WorkerCase& w, const TestFrame& frame, const LiveRecord& live);
