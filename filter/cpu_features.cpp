// CpuFeatureFlags: the processor feature word (CPUID leaf 1, EDX); CpuHasUsableAvx2: the wide
// registers, from the processor and from the system.
#if defined(__i386__) && (defined(__SSE__) || defined(__SSE2__))
#error "the feature query runs before anything knows SSE2 is there: build it with -mno-sse -mno-sse2"
#endif

#include "filter/cpu_features.h"

#include <cpuid.h>

namespace {

constexpr unsigned LEAF1_ECX_OSXSAVE = 1u << 27;  // the system has enabled XSAVE, so XGETBV exists
constexpr unsigned LEAF1_ECX_AVX = 1u << 28;
constexpr unsigned LEAF7_EBX_AVX2 = 1u << 5;
constexpr uint32_t XCR0_SSE_AND_AVX = (1u << 1) | (1u << 2);  // XMM state and the upper halves of YMM

// XCR0, the state components the system saves. Only valid once OSXSAVE has been seen: on a
// system without it the instruction faults. Written as an instruction of its own so that this
// object needs no target options.
uint32_t Xcr0Low() {
    uint32_t low, high;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

}  // namespace

uint32_t CpuFeatureFlags(void) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid first checks that the processor has CPUID at all (old 486s do not).
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    return edx;
}

bool CpuHasUsableAvx2(void) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 7 needs its subleaf set: __get_cpuid(7, ...) would leave ECX as it happens to be.
    // __get_cpuid_count also checks that the processor has CPUID and leaf 7 at all, and so leaf 1:
    // under a hypervisor every CPUID costs an exit to it, so no leaf is asked for twice.
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    const bool avx2 = (ebx & LEAF7_EBX_AVX2) != 0;
    __cpuid(1, eax, ebx, ecx, edx);
    if ((ecx & (LEAF1_ECX_OSXSAVE | LEAF1_ECX_AVX)) != (LEAF1_ECX_OSXSAVE | LEAF1_ECX_AVX)) return false;
    return avx2 && (Xcr0Low() & XCR0_SSE_AND_AVX) == XCR0_SSE_AND_AVX;
}
