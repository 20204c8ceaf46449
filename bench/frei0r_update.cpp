// f0r_update of tavrin.so as a host calls it: the library loaded with dlopen, one instance per
// size and thread count, every call on the next RGBA frame of a ring four times the size of the
// last-level cache (as a video brings a new frame to every call). Beside it, in the same process
// and in alternating rounds, a memcpy of the same frames on the same number of threads: the floor.
// Prints tab-separated rows: frei0r, variant (memcpy or f0r_update), width, height, threads,
// median ms per frame.
// Usage: frei0r_update PLUGIN REPEATS THREADS,THREADS,... WIDTHxHEIGHT,...
#include <dlfcn.h>
#include <frei0r.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ring.h"

namespace {

// The kernel of the other rows of the benchmark: the weighted blur, automatic divisor.
const char KERNEL[] = "1 2 1 2 4 2 1 2 1";
constexpr int CALLS_PER_ROUND = 12;

[[noreturn]] void Fail(const std::string& message) {
    fprintf(stderr, "frei0r_update: %s\n", message.c_str());
    exit(1);
}

struct Plugin {
    decltype(&f0r_init) init;
    decltype(&f0r_deinit) deinit;
    decltype(&f0r_construct) construct;
    decltype(&f0r_destruct) destruct;
    decltype(&f0r_set_param_value) set_param;
    decltype(&f0r_update) update;
};

template <typename F>
F Symbol(void* library, const char* name) {
    void* f = dlsym(library, name);
    if (!f) Fail(std::string("the plug-in has no ") + name);
    return reinterpret_cast<F>(f);
}

Plugin Load(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) Fail(dlerror());
    return {Symbol<decltype(&f0r_init)>(library, "f0r_init"), Symbol<decltype(&f0r_deinit)>(library, "f0r_deinit"),
            Symbol<decltype(&f0r_construct)>(library, "f0r_construct"),
            Symbol<decltype(&f0r_destruct)>(library, "f0r_destruct"),
            Symbol<decltype(&f0r_set_param_value)>(library, "f0r_set_param_value"),
            Symbol<decltype(&f0r_update)>(library, "f0r_update")};
}

size_t LastLevelCacheBytes() {
    long bytes = sysconf(_SC_LEVEL3_CACHE_SIZE);
    if (bytes <= 0) bytes = sysconf(_SC_LEVEL2_CACHE_SIZE);
    return bytes > 0 ? size_t(bytes) : size_t(32) << 20;
}

// The memcpy floor's threads: each copies its band of rows. Between calls they spin (they are only
// alive while the floor is timed), and give way to other threads when the machine is busy.
class CopyTeam {
public:
    explicit CopyTeam(int threads) : count_(threads) {
        for (int i = 1; i < threads; ++i) helpers_.emplace_back([this, i] { Serve(i); });
    }
    ~CopyTeam() {
        closing_ = true;
        job_.fetch_add(1);
        for (std::thread& t : helpers_) t.join();
    }
    void Copy(uint8_t* out, const uint8_t* in, size_t rows, size_t row_bytes) {
        out_ = out, in_ = in, rows_ = rows, row_bytes_ = row_bytes;
        left_.store(count_ - 1);
        job_.fetch_add(1, std::memory_order_release);
        Part(0);
        for (unsigned i = 1; left_.load(std::memory_order_acquire) != 0; ++i) Pause(i);
    }

private:
    static void Pause(unsigned i) {
        if (i % 256 == 0)
            std::this_thread::yield();
        else
            __builtin_ia32_pause();
    }
    void Part(int i) {
        const size_t first = rows_ * size_t(i) / size_t(count_), end = rows_ * size_t(i + 1) / size_t(count_);
        memcpy(out_ + first * row_bytes_, in_ + first * row_bytes_, (end - first) * row_bytes_);
    }
    void Serve(int i) {
        for (uint32_t seen = 0;;) {
            uint32_t now;
            for (unsigned i = 1; (now = job_.load(std::memory_order_acquire)) == seen; ++i) Pause(i);
            seen = now;
            if (closing_) return;
            Part(i);
            left_.fetch_sub(1, std::memory_order_release);
        }
    }

    int count_;
    std::vector<std::thread> helpers_;
    std::atomic<uint32_t> job_{0};
    std::atomic<int> left_{0};
    std::atomic<bool> closing_{false};
    uint8_t* out_ = nullptr;
    const uint8_t* in_ = nullptr;
    size_t rows_ = 0, row_bytes_ = 0;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename Call>
double MsPerCall(Call call, size_t& next, size_t ring) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < CALLS_PER_ROUND; ++i) call(next++ % ring);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / CALLS_PER_ROUND;
}

std::vector<std::string> Split(const std::string& s, char c) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    for (std::string p; std::getline(in, p, c);) parts.push_back(p);
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) Fail("usage: frei0r_update PLUGIN REPEATS THREADS,THREADS,... WIDTHxHEIGHT,...");
    const Plugin f0r = Load(argv[1]);
    const int repeats = atoi(argv[2]);
    if (repeats < 1) Fail("REPEATS must be at least 1");
    if (!f0r.init()) Fail("f0r_init failed");
    std::mt19937 rng(11);
    for (const std::string& size : Split(argv[4], ',')) {
        unsigned width = 0, height = 0;
        if (sscanf(size.c_str(), "%ux%u", &width, &height) != 2) Fail("bad size " + size);
        const size_t frame = size_t(width) * height * 4;
        const size_t ring = RingFrames(LastLevelCacheBytes(), 2 * frame);
        std::vector<uint8_t> in(ring * frame), out(ring * frame);
        for (size_t i = 0; i < in.size(); i += 4) {
            const uint32_t v = rng();
            memcpy(&in[i], &v, 4);
        }
        for (const std::string& t : Split(argv[3], ',')) {
            const int threads = atoi(t.c_str());
            f0r_instance_t instance = f0r.construct(width, height);
            if (!instance) Fail("f0r_construct refused " + size);
            const char* kernel = KERNEL;
            const std::string workers = std::to_string(threads);
            const char* workers_text = workers.c_str();
            f0r.set_param(instance, &kernel, 1);
            f0r.set_param(instance, &workers_text, 6);
            auto update = [&](size_t n) {
                f0r.update(instance, 0.0, reinterpret_cast<const uint32_t*>(&in[n * frame]),
                           reinterpret_cast<uint32_t*>(&out[n * frame]));
            };
            size_t next = 0;
            for (size_t n = 0; n < ring; ++n) update(n);  // first touch of every page, and the pool awake
            std::vector<double> floor, filter;
            for (int r = 0; r < repeats; ++r) {
                {
                    CopyTeam team(threads);
                    auto copy = [&](size_t n) { team.Copy(&out[n * frame], &in[n * frame], height, size_t(width) * 4); };
                    copy(next++ % ring);
                    floor.push_back(MsPerCall(copy, next, ring));
                }
                update(next++ % ring);
                filter.push_back(MsPerCall(update, next, ring));
            }
            f0r.destruct(instance);
            printf("frei0r\tmemcpy\t%u\t%u\t%d\t%.3f\n", width, height, threads, Median(floor));
            printf("frei0r\tf0r_update\t%u\t%u\t%d\t%.3f\n", width, height, threads, Median(filter));
            fflush(stdout);
        }
    }
    f0r.deinit();
    return 0;
}
