#include "tests/worker_cases.h"

#include "filter/workers.h"
#include "settings/controls.h"

namespace {

const WorkerCase WORKERS[] = {
    {"FilterAllScalar", FilterAllScalar, Rule::Integer, true, true, 1, 1},
    {"FilterLumaScalar", FilterLumaScalar, Rule::Integer, true, false, 1, 0},
    {"FilterChromaScalar", FilterChromaScalar, Rule::Integer, false, true, 0, 1},
    {"FilterAllSse2", FilterAllSse2, Rule::Vector, true, true, 1, 1},
    {"FilterMaskedSse2, Y alone", FilterMaskedSse2, Rule::Vector, true, false, 1, 0},
    {"FilterMaskedSse2, Cb/Cr alone", FilterMaskedSse2, Rule::Vector, false, true, 0, 7},
};

}  // namespace

std::span<const WorkerCase> AllWorkers() { return WORKERS; }
std::span<const WorkerCase> ScalarWorkers() { return std::span<const WorkerCase>(WORKERS).first(3); }
std::span<const WorkerCase> Sse2Workers() { return std::span<const WorkerCase>(WORKERS).last(3); }

void Configure(const WorkerCase& w, LiveRecord& live) {
    live.checks[CHECK_APPLY_Y] = w.y_check;
    live.checks[CHECK_APPLY_CBCR] = w.cbcr_check;
}

void RandomKernel(std::mt19937& rng, int32_t* tracks) {
    std::uniform_int_distribution<int32_t> coefficient(-256, 256), divisor(1, 2560), kind(0, 10);
    const int32_t k = kind(rng);
    for (int32_t i = 0; i < 9; ++i) tracks[i] = k == 0 ? 256 : k == 1 ? -256 : coefficient(rng);
    tracks[TRACK_DIVISOR] = k < 3 ? 1 : k == 3 ? 2560 : divisor(rng);
    if (k == 10)
        for (int32_t i : {2, 6, 8, 3, 5, 7}) tracks[i] = tracks[i % 2];
}

std::vector<int16_t> ExpectedScratch(const TestFrame& frame, const int32_t* tracks, bool filter_y, bool filter_cbcr,
                                     Rule rule) {
    std::vector<int16_t> expected = frame.ScratchWords();
    ReferenceFilter(frame.info.current, frame.info.width, frame.info.height, frame.info.stride, tracks, filter_y,
                    filter_cbcr, rule, reinterpret_cast<YcPixel*>(expected.data()));
    return expected;
}

std::vector<int16_t> ExpectedScratch(const WorkerCase& w, const TestFrame& frame, const LiveRecord& live) {
    return ExpectedScratch(frame, live.tracks, w.filter_y, w.filter_cbcr, w.rule);
}
