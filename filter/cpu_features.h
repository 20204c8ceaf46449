// What the processor offers, asked afresh each time: nothing is cached.
#pragma once

#include <stdint.h>

// Bit 26 of the feature word: the processor has SSE2.
inline constexpr uint32_t FEATURE_SSE2 = 1u << 26;

// The feature word CPUID leaf 1 leaves in EDX; 0 on a processor without CPUID.
uint32_t CpuFeatureFlags(void);
