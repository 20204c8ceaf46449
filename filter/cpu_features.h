// What the processor and the system offer. The feature word is asked afresh on every call; the
// AVX2 answer, which cannot change while a process runs, is asked once and kept.
#pragma once

#include <stdint.h>

#include <atomic>

// Bit 26 of the feature word: the processor has SSE2.
inline constexpr uint32_t FEATURE_SSE2 = 1u << 26;

// The feature word CPUID leaf 1 leaves in EDX; 0 on a processor without CPUID.
uint32_t CpuFeatureFlags(void);

// Whether the AVX2 workers may run: the processor has AVX and AVX2, and the system saves the wide
// registers across thread switches (it has enabled the SSE and AVX state in XCR0). Asks the
// processor on every call.
bool CpuHasUsableAvx2(void);

// A yes-or-no answer asked of its query once and then kept: no lock, and the query runs at most
// once however many threads ask at the same time. A caller that comes while the first one is still
// asking is told no for that once: the answer only ever allows a faster twin of the same result.
class KeptAnswer {
public:
    bool Get(bool (*query)(void));

private:
    enum : uint8_t { UNASKED, ASKING, NO, YES };
    std::atomic<uint8_t> state_{UNASKED};
};

// CpuHasUsableAvx2 asked once per process (the plug-in's one kept answer).
bool CpuHasUsableAvx2Kept(void);
