// CpuFeatureFlags: the processor feature word (CPUID leaf 1, EDX); CpuUsableWideIsa: the wide
// registers, from the processor and from the system, and the one process-wide copy of that answer.
// Under a hypervisor every CPUID is an exit to it (several microseconds): the wide answer is asked
// once per process, and the feature word, which the editor's plug-in may not keep, once per frame
// of the vector rule and no more.
#if defined(__i386__) && (defined(__SSE__) || defined(__SSE2__))
#error "the feature query runs before anything knows SSE2 is there: build it with -mno-sse -mno-sse2"
#endif

#include "core/cpu_features.h"

#include <cpuid.h>

namespace {

constexpr unsigned LEAF1_ECX_OSXSAVE = 1u << 27;  // the system has enabled XSAVE, so XGETBV exists
constexpr unsigned LEAF1_ECX_AVX = 1u << 28;
constexpr unsigned LEAF7_EBX_AVX2 = 1u << 5;
// What the AVX-512 objects are built for: F, BW (the 16-bit lanes) and VL (their 128- and 256-bit
// steps are EVEX-encoded where the compiler likes).
constexpr unsigned LEAF7_EBX_AVX512 = (1u << 16) | (1u << 30) | (1u << 31);  // F, BW, VL
constexpr uint32_t XCR0_SSE_AND_AVX = (1u << 1) | (1u << 2);  // XMM state and the upper halves of YMM
// ...and the opmask registers, the upper halves of ZMM0-15 and all of ZMM16-31.
constexpr uint32_t XCR0_AVX512 = XCR0_SSE_AND_AVX | (1u << 5) | (1u << 6) | (1u << 7);

// Whether the processor has CPUID at all (old 486s do not): it has when the ID bit of EFLAGS
// (bit 21) can be changed. x86-64 always has it.
bool HasCpuid() {
#if defined(__i386__)
    constexpr uint32_t ID = 1u << 21;
    uint32_t flipped, original;
    asm volatile(
        "pushfl\n\t"
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl %2, %0\n\t"
        "pushl %0\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %0\n\t"
        "popfl"
        : "=&r"(flipped), "=&r"(original)
        : "ir"(ID)
        : "cc");
    return ((flipped ^ original) & ID) != 0;
#else
    return true;
#endif
}

// XCR0, the state components the system saves. Only valid once OSXSAVE has been seen: on a
// system without it the instruction faults. Written as an instruction of its own so that this
// object needs no target options.
uint32_t Xcr0Low() {
    uint32_t low, high;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

KeptAnswer g_wide_isa;

}  // namespace

// Leaf 1 exists on every processor with CPUID, so the highest leaf (leaf 0) is not asked first, as
// __get_cpuid would: one CPUID per call.
uint32_t CpuFeatureFlags(void) {
    if (!HasCpuid()) return 0;
    unsigned eax, ebx, ecx, edx;
    __cpuid(1, eax, ebx, ecx, edx);
    return edx;
}

WideIsa CpuUsableWideIsa(void) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 7 needs its subleaf set: __get_cpuid(7, ...) would leave ECX as it happens to be.
    // __get_cpuid_count also checks that the processor has CPUID and leaf 7 at all, and so leaf 1.
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return WideIsa::NONE;
    const unsigned leaf7_ebx = ebx;
    __cpuid(1, eax, ebx, ecx, edx);
    if ((ecx & (LEAF1_ECX_OSXSAVE | LEAF1_ECX_AVX)) != (LEAF1_ECX_OSXSAVE | LEAF1_ECX_AVX)) return WideIsa::NONE;
    const uint32_t xcr0 = Xcr0Low();
    if ((leaf7_ebx & LEAF7_EBX_AVX2) == 0 || (xcr0 & XCR0_SSE_AND_AVX) != XCR0_SSE_AND_AVX) return WideIsa::NONE;
    const bool avx512 = (leaf7_ebx & LEAF7_EBX_AVX512) == LEAF7_EBX_AVX512 && (xcr0 & XCR0_AVX512) == XCR0_AVX512;
    return avx512 ? WideIsa::AVX512 : WideIsa::AVX2;
}

WideIsa KeptAnswer::Get(WideIsa (*query)(void)) {
    uint8_t state = state_.load(std::memory_order_acquire);
    if (state == UNASKED && state_.compare_exchange_strong(state, ASKING, std::memory_order_acq_rel)) {
        state = static_cast<uint8_t>(ANSWERED + static_cast<uint8_t>(query()));
        state_.store(state, std::memory_order_release);
    }
    return state >= ANSWERED ? static_cast<WideIsa>(state - ANSWERED) : WideIsa::NONE;
}

WideIsa CpuUsableWideIsaKept(void) { return g_wide_isa.Get(CpuUsableWideIsa); }
