#include "tests/worker_cases.h"

#include "boundaries/editor/workers.h"
#include "shared/controls.h"

namespace {

// Grouped by instruction set, in the order of Isa.
const WorkerCase WORKERS[] = {
    {"FilterAllScalar", FilterAllScalar, Isa::Integer, Rule::Integer, true, true, 1, 1},
    {"FilterLumaScalar", FilterLumaScalar, Isa::Integer, Rule::Integer, true, false, 1, 0},
    {"FilterChromaScalar", FilterChromaScalar, Isa::Integer, Rule::Integer, false, true, 0, 1},
    {"FilterAllSse2", FilterAllSse2, Isa::Sse2, Rule::Vector, true, true, 1, 1},
    {"FilterMaskedSse2, Y alone", FilterMaskedSse2, Isa::Sse2, Rule::Vector, true, false, 1, 0},
    {"FilterMaskedSse2, Cb/Cr alone", FilterMaskedSse2, Isa::Sse2, Rule::Vector, false, true, 0, 7},
    {"FilterAllAvx2", FilterAllAvx2, Isa::Avx2, Rule::Vector, true, true, 1, 1},
    {"FilterMaskedAvx2, Y alone", FilterMaskedAvx2, Isa::Avx2, Rule::Vector, true, false, 1, 0},
    {"FilterMaskedAvx2, Cb/Cr alone", FilterMaskedAvx2, Isa::Avx2, Rule::Vector, false, true, 0, 7},
    {"FilterAllAvx512", FilterAllAvx512, Isa::Avx512, Rule::Vector, true, true, 1, 1},
    {"FilterMaskedAvx512, Y alone", FilterMaskedAvx512, Isa::Avx512, Rule::Vector, true, false, 1, 0},
    {"FilterMaskedAvx512, Cb/Cr alone", FilterMaskedAvx512, Isa::Avx512, Rule::Vector, false, true, 0, 7},
};

// What each instruction set is called in names and messages, in the order of Isa.
const char* const ISA_NAMES[] = {"Integer", "Sse2", "Avx2", "Avx512"};
const char* const ISA_MESSAGES[] = {"", "SSE2", "AVX2", "AVX-512"};

}  // namespace

std::span<const WorkerCase> WorkersOf(Isa isa) {
    size_t first = 0, count = 0;
    for (size_t i = 0; i < std::size(WORKERS); ++i) {
        if (WORKERS[i].isa != isa) continue;
        if (count++ == 0) first = i;
    }
    return std::span<const WorkerCase>(WORKERS).subspan(first, count);
}

std::vector<WorkerCase> RunnableWorkers() {
    std::vector<WorkerCase> runnable;
    for (const WorkerCase& w : WORKERS)
        if (ProcessorRuns(w.isa)) runnable.push_back(w);
    return runnable;
}

void PerIsa::SetUp() {
    if (!ProcessorRuns(GetParam()))
        GTEST_SKIP() << "skipped: no " << ISA_MESSAGES[static_cast<int>(GetParam())]
                     << " (this processor or its system lacks it): the cases of its workers did not run";
}

std::string IsaName(const testing::TestParamInfo<Isa>& info) { return ISA_NAMES[static_cast<int>(info.param)]; }

void PrintTo(Isa isa, std::ostream* out) { *out << IsaName({isa, 0}); }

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
