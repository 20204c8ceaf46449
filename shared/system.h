// What the frei0r plug-in asks of the system it runs on, each with one definition per system:
// system_linux.cpp for tavrin.so, system_windows.cpp for tavrin.dll. Nothing else in frei0r/
// calls the system directly, beyond the C++ library and its threads.
#pragma once

#include <stddef.h>
#include <stdint.h>

// AffinityProcessorCount and NameThread, which the pool asks for too: defined in the same files.
#include "shared/threads.h"

// A core's L2 in bytes; 0 where the system does not say.
size_t L2CacheBytes();
#if defined(__linux__)
// Linux's answer where the C library has none: the size of the level-2 data or unified cache
// among the kernel's descriptions in `cache_folder` (/sys/devices/system/cpu/cpuN/cache); 0 where
// none is described.
size_t L2CacheBytesFrom(const char* cache_folder);
#endif

// Reads memory that may not be readable, through the system, which answers where a direct read
// would fault. Not for concurrent use.
class CheckedReader {
public:
    // The largest read; a read also never crosses a page.
    static constexpr size_t MAX_BYTES = 4096;
    static size_t PageBytes();

    CheckedReader();
    ~CheckedReader();
    CheckedReader(const CheckedReader&) = delete;
    CheckedReader& operator=(const CheckedReader&) = delete;

    // False where the system gave no way to read (then nothing can be checked).
    bool usable() const;
    // Copies `bytes` (at most MAX_BYTES, within one page) from `from` to `to`; false where they
    // could not all be read.
    bool Read(const void* from, void* to, size_t bytes);

private:
#if !defined(_WIN32)
    int fds_[2];  // a pipe: the kernel reads `from` as it takes the bytes in
#endif
};
