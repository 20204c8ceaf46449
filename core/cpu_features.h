// What the processor and the system offer. The feature word is asked afresh on every call; the
// widest vector width, which cannot change while a process runs, is asked once and kept.
#pragma once

#include <stdint.h>

#include <atomic>

// Bit 26 of the feature word: the processor has SSE2.
inline constexpr uint32_t FEATURE_SSE2 = 1u << 26;

// The feature word CPUID leaf 1 leaves in EDX; 0 on a processor without CPUID.
uint32_t CpuFeatureFlags(void);

// The widest twins of the vector rule the processor and the system can run, beyond the 128-bit
// ones that SSE2 (asked apart) allows. Ordered: a cap is the smaller of two answers.
enum class WideIsa : uint8_t { NONE, AVX2, AVX512 };

// AVX2: the processor has AVX and AVX2, and the system saves the wide registers across thread
// switches (it has enabled the SSE and AVX state in XCR0). AVX512: that, and the processor has
// AVX-512 F, BW and VL, and the system saves the opmask and all of ZMM as well. Asks the
// processor on every call.
WideIsa CpuUsableWideIsa(void);

// An answer asked of its query once and then kept: no lock, and the query runs at most once however
// many threads ask at the same time. A caller that comes while the first one is still asking is
// told NONE for that once: the answer only ever allows a faster twin of the same result.
class KeptAnswer {
public:
    WideIsa Get(WideIsa (*query)(void));

private:
    // UNASKED, ASKING, or ANSWERED + the answer.
    enum : uint8_t { UNASKED, ASKING, ANSWERED };
    std::atomic<uint8_t> state_{UNASKED};
};

// CpuUsableWideIsa asked once per process (the plug-in's one kept answer).
WideIsa CpuUsableWideIsaKept(void);
