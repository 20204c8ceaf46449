// What the pool and the pipeline ask of the browser: it says only how many processors there are,
// names no threads and tells nothing of its caches.
#include <thread>

#include "shared/system.h"

#if !defined(__wasm__)
#error "this answer is the WebAssembly build's"
#endif

int32_t AffinityProcessorCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int32_t(n) : 1;
}

void NameThread(std::thread&, const char*) {}

size_t L2CacheBytes() { return 0; }
