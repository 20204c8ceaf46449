// CpuFeatureFlags: the processor feature word (CPUID leaf 1, EDX).
#if defined(__i386__) && (defined(__SSE__) || defined(__SSE2__))
#error "the feature query runs before anything knows SSE2 is there: build it with -mno-sse -mno-sse2"
#endif

#include "filter/cpu_features.h"

#include <cpuid.h>

uint32_t CpuFeatureFlags(void) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid first checks that the processor has CPUID at all (old 486s do not).
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    return edx;
}
