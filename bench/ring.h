// How many frames a benchmark's ring holds: the stand-in host's bench and the native harnesses
// take the same rule. A video brings a new frame to every call, so the frames a ring goes through
// (each call's source and target) together take four times the last-level cache (counted as at
// least 32 MB when the processor reports none), within what a 32-bit process can spare; and a ring
// has at least two frames, so that no call finds the last one's frame in the cache.
#pragma once

#include <stddef.h>

#include <algorithm>

inline size_t RingBytes(size_t cache_bytes) {
    return std::min<size_t>(4 * std::max<size_t>(cache_bytes, size_t{32} << 20), size_t{768} << 20);
}

// Frames in the ring for calls that each read and write `pair_bytes` in all.
inline size_t RingFrames(size_t cache_bytes, size_t pair_bytes) {
    return std::max<size_t>(2, (RingBytes(cache_bytes) + pair_bytes - 1) / pair_bytes);
}
