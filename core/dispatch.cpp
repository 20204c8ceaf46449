// The one choice of a worker per frame, and the cap TAVRIN_MAX_ISA sets on the vector widths.
#if defined(__i386__) && (defined(__SSE__) || defined(__SSE2__))
#error "the choice runs before anything knows SSE2 is there: build it with -mno-sse -mno-sse2"
#endif

#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <stdlib.h>
#endif

#include "core/workers.h"

namespace {

// The first place of each vector width's pair, in the order of WideIsa.
constexpr int32_t WIDTH_PLACES[] = {ALL_SSE2, ALL_AVX2, ALL_AVX512};

// The cap TAVRIN_MAX_ISA sets: sse2 holds the vector rule to 128 bits, avx2 to 256; any other
// value, or none, sets no cap. Read from the process environment itself on Windows, where the C
// runtime's copy would miss a change the host made after start-up.
struct MaxIsa {
    const char* value;
    WideIsa cap;
};
constexpr MaxIsa MAX_ISAS[] = {{"sse2", WideIsa::NONE}, {"avx2", WideIsa::AVX2}};
constexpr char MAX_ISA_NAME[] = "TAVRIN_MAX_ISA";
constexpr size_t MAX_ISA_LENGTH = 4;  // of every value in MAX_ISAS

WideIsa VectorWidthCap() {
    char value[MAX_ISA_LENGTH + 1];
#if defined(_WIN32)
    // A longer value does not fit and returns its size, which is no length of a cap.
    const DWORD length = GetEnvironmentVariableA(MAX_ISA_NAME, value, sizeof value);
    if (length != MAX_ISA_LENGTH) return WideIsa::AVX512;
#else
    const char* set = getenv(MAX_ISA_NAME);
    if (set == nullptr || strlen(set) != MAX_ISA_LENGTH) return WideIsa::AVX512;
    memcpy(value, set, sizeof value);
#endif
    for (const MaxIsa& m : MAX_ISAS)
        if (memcmp(value, m.value, MAX_ISA_LENGTH) == 0) return m.cap;
    return WideIsa::AVX512;
}

}  // namespace

WideIsa ChosenWideIsa(WidePathFunction wide_isa) {
    const WideIsa cap = VectorWidthCap();
    if (cap == WideIsa::NONE) return WideIsa::NONE;
    const WideIsa answer = wide_isa();
    return answer < cap ? answer : cap;
}

int32_t WorkerIndex(const SettledKernel& kernel, FeatureWordFunction feature_word, WidePathFunction wide_isa) {
    if (!kernel.y && !kernel.cbcr) return NO_WORKER;
    // The feature word and the environment are asked only for the vector rule, and afresh for
    // every frame; the wide path only once the vector path is taken, so no cap reaches the integer
    // rule. The masked workers serve both single-group cases.
    if (kernel.rule != KernelRule::VECTOR || (feature_word() & FEATURE_SSE2) == 0)
        return kernel.y && kernel.cbcr ? ALL_SCALAR : kernel.y ? LUMA_SCALAR : CHROMA_SCALAR;
    const WideIsa chosen = ChosenWideIsa(wide_isa);
    const int32_t all = WIDTH_PLACES[static_cast<int>(chosen < WIDEST_WORKERS ? chosen : WIDEST_WORKERS)];
    return kernel.y && kernel.cbcr ? all : all + 1;
}

BandWorker ChooseBandWorker(const SettledKernel& kernel, FeatureWordFunction feature_word) {
    const int32_t place = WorkerIndex(kernel, feature_word, CpuUsableWideIsaKept);
    return place == NO_WORKER ? nullptr : BAND_WORKERS[place];
}
