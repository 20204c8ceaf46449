// What the processor and the system offer, asked afresh each time: nothing is cached.
#pragma once

#include <stdint.h>

// Bit 26 of the feature word: the processor has SSE2.
inline constexpr uint32_t FEATURE_SSE2 = 1u << 26;

// The feature word CPUID leaf 1 leaves in EDX; 0 on a processor without CPUID.
uint32_t CpuFeatureFlags(void);

// Whether the AVX2 workers may run: the processor has AVX and AVX2, and the system saves the wide
// registers across thread switches (it has enabled the SSE and AVX state in XCR0).
bool CpuHasUsableAvx2(void);
