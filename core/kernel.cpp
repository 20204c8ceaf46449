// The one settling of the controls into a kernel, for every boundary.
#if defined(__i386__) && (defined(__SSE__) || defined(__SSE2__))
#error "the kernel rules run on processors without SSE2: build them with -mno-sse -mno-sse2"
#endif

#include "core/kernel.h"

// Copies without range checks: a divisor of 0 lands in the kernel as 0, and FrameIsFilterable is
// the test that turns it down.
SettledKernel KernelOfControls(const int32_t* tracks, const int32_t* checks) {
    SettledKernel k{};
    for (int32_t i = 0; i < KERNEL_TAPS; ++i) k.taps[i] = tracks[i];
    k.divisor = tracks[TRACK_DIVISOR];
    k.rule = checks[CHECK_VECTOR_RULE] != 0 ? KernelRule::VECTOR : KernelRule::INTEGER;
    k.y = checks[CHECK_APPLY_Y] != 0;
    k.cbcr = checks[CHECK_APPLY_CBCR] != 0;
    return k;
}

SettledKernel SettleControls(int32_t* tracks, const int32_t* checks) {
    // With both checks on, the preset wins and the automatic divisor is skipped.
    if (checks[CHECK_USE_PRESET])
        CopyPreset(tracks);
    else if (checks[CHECK_AUTO_DIVISOR])
        ApplyAutoDivisor(tracks);
    // Must come last, since it reads the tracks just rewritten.
    return KernelOfControls(tracks, checks);
}
