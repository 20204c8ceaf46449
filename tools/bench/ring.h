// How many frames a benchmark's ring holds, for the stand-in host's bench and the native harnesses
// alike. A video brings a new frame to every call, so the frames a ring goes through (each call's
// source and target) together take at least 384 MB, or four times the last-level cache where that
// is larger, so that no call finds its frames in any cache; a ring has at least two frames. Every
// harness takes the cache size from the same place: the kernel's list of processor 0's caches,
// which Wine also reports to the host's Windows calls (the processor's own CPUID answer can be a
// hypervisor's invention). In a 32-bit process the ring stays within what it can spare.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <algorithm>

inline constexpr size_t RING_FLOOR_BYTES = size_t{384} << 20;
inline constexpr size_t RING_CAP_32_BIT_BYTES = size_t{768} << 20;

inline size_t RingBytes(size_t cache_bytes) {
    const size_t bytes = std::max(RING_FLOOR_BYTES, 4 * cache_bytes);
    return sizeof(void*) == 4 ? std::min(bytes, RING_CAP_32_BIT_BYTES) : bytes;
}

// Frames in the ring for calls that each read and write `pair_bytes` in all.
inline size_t RingFrames(size_t cache_bytes, size_t pair_bytes) {
    return std::max<size_t>(2, (RingBytes(cache_bytes) + pair_bytes - 1) / pair_bytes);
}

#if defined(__linux__)
#include <stdio.h>

// The largest cache the kernel lists for processor 0 (0 if it lists none).
inline size_t LastLevelCacheBytes() {
    size_t largest = 0;
    for (int index = 0; index < 8; ++index) {
        char path[96];
        snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/size", index);
        FILE* f = fopen(path, "r");
        if (!f) continue;
        unsigned long long size = 0;
        char unit = 0;
        if (fscanf(f, "%llu%c", &size, &unit) >= 1)
            largest = std::max<size_t>(largest, size_t(size) << (unit == 'K' ? 10 : unit == 'M' ? 20 : 0));
        fclose(f);
    }
    return largest;
}
#endif
