// The nine workers as the tests run them (the masked ones once per channel group), grouped by
// the instruction set each needs, and what the reference models say a worker must leave in
// `scratch`.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "tests/reference.h"
#include "tests/test_frames.h"

// The instruction set a worker is built for. Each vector twin is called through its own entry
// point, so that a case cannot pass on the other twin.
enum class Isa { Integer, Sse2, Avx2, Avx512 };

struct WorkerCase {
    const char* name;
    ThreadWorker worker;
    Isa isa;
    Rule rule;
    bool filter_y, filter_cbcr;
    int32_t y_check, cbcr_check;  // the channel checks it runs with; any non-zero value is on
};

std::span<const WorkerCase> WorkersOf(Isa isa);
// Every case this processor can run: the wide twins only where the processor and the system offer
// their width, which the compiler's runtime decides on its own, apart from the plug-in's query.
std::vector<WorkerCase> RunnableWorkers();
// Whether this processor and its system run an instruction set, by the compiler's runtime. Inline,
// so that a test of other twins (the mapping's rows) asks it without linking the workers' table.
inline bool ProcessorRuns(Isa isa) {
#if defined(__aarch64__)
    // Every arm64 processor runs the NEON layer, in the SSE2 twins' place; there is no wider one.
    return isa == Isa::Integer || isa == Isa::Sse2;
#else
    switch (isa) {
        case Isa::Integer: return true;
        case Isa::Sse2: return __builtin_cpu_supports("sse2");
        case Isa::Avx2: return __builtin_cpu_supports("avx2");
        // The subsets the AVX-512 objects are built for.
        case Isa::Avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl");
    }
    return false;
#endif
}

// A suite run once for each instruction set; the cases of one the processor lacks are skipped,
// with a message.
class PerIsa : public testing::TestWithParam<Isa> {
protected:
    void SetUp() override;
    std::span<const WorkerCase> Cases() const { return WorkersOf(GetParam()); }
};
std::string IsaName(const testing::TestParamInfo<Isa>& info);
void PrintTo(Isa isa, std::ostream* out);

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
