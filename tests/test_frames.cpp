#include "tests/test_frames.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace {

// Pages of read-write memory, and the one call that makes a page inaccessible: VirtualAlloc under
// Windows, mmap elsewhere, so that the guard pages mean the same on both builds.
size_t PageSize() {
#ifdef _WIN32
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

char* MapPages(size_t bytes) {
#ifdef _WIN32
    return static_cast<char*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
#endif
}

void MakeInaccessible(char* page, size_t bytes) {
#ifdef _WIN32
    DWORD old;
    VirtualProtect(page, bytes, PAGE_NOACCESS, &old);
#else
    mprotect(page, bytes, PROT_NONE);
#endif
}

void UnmapPages(void* base, size_t bytes) {
#ifdef _WIN32
    (void)bytes;
    VirtualFree(base, 0, MEM_RELEASE);
#else
    munmap(base, bytes);
#endif
}

}  // namespace

TestImage::TestImage(int32_t width, int32_t height, int32_t stride, Guard guard) {
    (void)width;
    words_ = size_t(3) * size_t(stride) * size_t(height);
    const size_t bytes = words_ * sizeof(int16_t);
    if (guard == Guard::None) {
        region_ = std::malloc(bytes ? bytes : 1);
        pixels_ = static_cast<YcPixel*>(region_);
        return;
    }
    const size_t page = PageSize();
    const size_t body = (bytes + page - 1) / page * page;
    char* base = MapPages(body + page);
    if (!base) throw std::runtime_error("cannot map the image's pages");
    virtual_ = true;
    region_ = base;
    region_bytes_ = body + page;
    if (guard == Guard::After) {
        MakeInaccessible(base + body, page);
        pixels_ = reinterpret_cast<YcPixel*>(base + body - bytes);
    } else {
        MakeInaccessible(base, page);
        pixels_ = reinterpret_cast<YcPixel*>(base + page);
    }
}

TestImage::~TestImage() {
    if (virtual_)
        UnmapPages(region_, region_bytes_);
    else
        std::free(region_);
}

void FillRandom(int16_t* words, size_t count, std::mt19937& rng, int32_t extreme_percent) {
    std::uniform_int_distribution<int32_t> value(-32768, 32767), percent(0, 99), end(0, 1);
    for (size_t i = 0; i < count; ++i) {
        const bool extreme = percent(rng) < extreme_percent;
        words[i] = static_cast<int16_t>(extreme ? (end(rng) ? 32767 : -32768) : value(rng));
    }
}

TestFrame::TestFrame(int32_t width, int32_t height, int32_t stride, Guard guard, std::mt19937& rng,
                     int32_t extreme_percent)
    : a(width, height, stride, guard), b(width, height, stride, guard) {
    FillRandom(a.data(), a.words(), rng, extreme_percent);
    FillRandom(b.data(), b.words(), rng, 0);
    info = ProcInfo{};
    info.current = a.pixels();
    info.scratch = b.pixels();
    info.width = width;
    info.height = height;
    info.stride = stride;
}

std::vector<int16_t> TestFrame::CurrentWords() const {
    const int16_t* p = &info.current->y;
    return std::vector<int16_t>(p, p + a.words());
}

std::vector<int16_t> TestFrame::ScratchWords() const {
    const int16_t* p = &info.scratch->y;
    return std::vector<int16_t>(p, p + b.words());
}

namespace {

std::vector<int32_t> ShuffledIndices(int32_t count, uint32_t seed) {
    std::vector<int32_t> order(count > 0 ? count : 0);
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 rng(seed);
    std::shuffle(order.begin(), order.end(), rng);
    return order;
}

}  // namespace

void RunShuffled(ThreadWorker worker, int32_t count, FilterTable* live, ProcInfo* frame, uint32_t seed) {
    for (int32_t index : ShuffledIndices(count, seed)) worker(index, count, live, frame);
}

void RunThreaded(ThreadWorker worker, int32_t count, FilterTable* live, ProcInfo* frame, int32_t threads,
                 uint32_t seed) {
    const std::vector<int32_t> order = ShuffledIndices(count, seed);
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int32_t t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < order.size();) worker(order[i], count, live, frame);
        });
    }
    for (std::thread& t : pool) t.join();
}

LiveRecord::LiveRecord() {
    const int32_t track_defaults[11] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const int32_t check_defaults[5] = {1, 0, 1, 1, 1};
    std::memcpy(tracks, track_defaults, sizeof tracks);
    std::memcpy(checks, check_defaults, sizeof checks);
    table.track_values = tracks;
    table.check_values = checks;
    table.host = &host;
}
