// f0r_update of tavrin.so as a host calls it: the library loaded with dlopen, one instance per
// size and thread count, every call on the next RGBA frame of the ring (bench/ring.h), as a video
// brings a new frame to every call. Beside it, in the same process and in the same rounds, a
// memcpy of the same frames on the same number of threads (the floor) and, on one thread, any
// other frei0r filters named (Debian's sobel and sharpness: they have no threads of their own),
// with their default parameters; at 1920x1080, Tavrin once more at amount 0.5. Then the cost of one call on a 16x16 frame on the most threads
// asked for, for the integer rule and each vector width.
// Prints tab-separated rows: frei0r, variant, width, height, threads, median, p25, p75 (ms per
// frame; us for the 16x16 rows, whose variant starts with "16x16"); and a row per size whose
// variant is "ring" and whose last three figures are its size in MB.
// Usage: frei0r_update PLUGIN REPEATS THREADS,THREADS,... WIDTHxHEIGHT,... [OTHER_PLUGIN...]
#include <dlfcn.h>
#include <frei0r.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ring.h"
#include "spread.h"

namespace {

// The kernel of the other rows of the benchmark: the weighted blur, automatic divisor.
const char KERNEL[] = "1 2 1 2 4 2 1 2 1";
constexpr int CALLS_PER_ROUND = 12;
constexpr int OVERHEAD_CALLS_PER_ROUND = 200;
// tavrin.so's parameter positions (a public interface).
constexpr int PARAM_KERNEL = 1, PARAM_VECTOR = 5, PARAM_WORKERS = 6, PARAM_AMOUNT = 7;
// The size at which an amount below 1 is timed beside amount 1, and that amount.
constexpr unsigned AMOUNT_WIDTH = 1920, AMOUNT_HEIGHT = 1080;
constexpr double BLENDED_AMOUNT = 0.5;

[[noreturn]] void Fail(const std::string& message) {
    fprintf(stderr, "frei0r_update: %s\n", message.c_str());
    exit(1);
}

struct Plugin {
    std::string name;
    decltype(&f0r_init) init;
    decltype(&f0r_deinit) deinit;
    decltype(&f0r_construct) construct;
    decltype(&f0r_destruct) destruct;
    decltype(&f0r_set_param_value) set_param;
    decltype(&f0r_update) update;
};

template <typename F>
F Symbol(void* library, const char* path, const char* name) {
    void* f = dlsym(library, name);
    if (!f) Fail(std::string(path) + " has no " + name);
    return reinterpret_cast<F>(f);
}

Plugin Load(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) Fail(dlerror());
    std::string name = path;
    name = name.substr(name.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    Plugin p{name,
             Symbol<decltype(&f0r_init)>(library, path, "f0r_init"),
             Symbol<decltype(&f0r_deinit)>(library, path, "f0r_deinit"),
             Symbol<decltype(&f0r_construct)>(library, path, "f0r_construct"),
             Symbol<decltype(&f0r_destruct)>(library, path, "f0r_destruct"),
             Symbol<decltype(&f0r_set_param_value)>(library, path, "f0r_set_param_value"),
             Symbol<decltype(&f0r_update)>(library, path, "f0r_update")};
    if (!p.init()) Fail(std::string(path) + ": f0r_init failed");
    return p;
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

template <typename Call>
double MsPerCall(Call call, size_t& next, size_t ring, int calls = CALLS_PER_ROUND) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) call(next++ % ring);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / calls;
}

std::vector<std::string> Split(const std::string& s, char c) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    for (std::string p; std::getline(in, p, c);) parts.push_back(p);
    return parts;
}

void Print(const std::string& variant, unsigned width, unsigned height, int threads, const Spread& s) {
    printf("frei0r\t%s\t%u\t%u\t%d\t%.3f\t%.3f\t%.3f\n", variant.c_str(), width, height, threads, s.median, s.p25, s.p75);
    fflush(stdout);
}

f0r_instance_t Tavrin(const Plugin& f0r, unsigned width, unsigned height, int threads) {
    f0r_instance_t instance = f0r.construct(width, height);
    if (!instance) Fail("f0r_construct refused " + std::to_string(width) + "x" + std::to_string(height));
    const char* kernel = KERNEL;
    const std::string workers = std::to_string(threads);
    const char* workers_text = workers.c_str();
    f0r.set_param(instance, &kernel, PARAM_KERNEL);
    f0r.set_param(instance, &workers_text, PARAM_WORKERS);
    return instance;
}

// The subsets tavrin.so's AVX-512 twins need, by the compiler's runtime.
bool HasAvx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
}

// TAVRIN_MAX_ISA for the next calls (null: unset); tavrin.so reads it on every frame.
void SetMaxIsa(const char* value) {
    if (value)
        setenv("TAVRIN_MAX_ISA", value, 1);
    else
        unsetenv("TAVRIN_MAX_ISA");
}

// One call on a 16x16 frame with almost nothing to filter: the hand-off to the pool and back, and
// the per-frame choices. The paths take turns round by round; TAVRIN_MAX_ISA is read every frame.
void Overhead(const Plugin& f0r, int threads, int repeats) {
    struct Path {
        const char* name;
        double vector;
        const char* max_isa;
    };
    const Path paths[] = {{"integer", 0, nullptr}, {"SSE2", 1, "sse2"}, {"AVX2", 1, "avx2"}, {"AVX-512", 1, nullptr}};
    const bool runs[] = {true, true, __builtin_cpu_supports("avx2") != 0, HasAvx512()};
    constexpr size_t PATHS = std::size(paths);
    f0r_instance_t instance = Tavrin(f0r, 16, 16, threads);
    std::vector<uint32_t> in(16 * 16, 0x80808080u), out(in.size());
    std::vector<std::vector<double>> times(PATHS);
    size_t next = 0;
    auto update = [&](size_t) { f0r.update(instance, 0.0, in.data(), out.data()); };
    for (int r = -1; r < repeats; ++r) {
        for (size_t p = 0; p < PATHS; ++p) {
            if (!runs[p]) continue;
            f0r.set_param(instance, const_cast<double*>(&paths[p].vector), PARAM_VECTOR);
            SetMaxIsa(paths[p].max_isa);
            const double ms = MsPerCall(update, next, 1, OVERHEAD_CALLS_PER_ROUND);
            if (r >= 0) times[p].push_back(ms * 1000);
        }
    }
    SetMaxIsa(nullptr);
    f0r.destruct(instance);
    for (size_t p = 0; p < PATHS; ++p)
        if (!times[p].empty()) Print(std::string("16x16 ") + paths[p].name, 16, 16, threads, SpreadOf(times[p]));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) Fail("usage: frei0r_update PLUGIN REPEATS THREADS,THREADS,... WIDTHxHEIGHT,... [OTHER_PLUGIN...]");
    const Plugin f0r = Load(argv[1]);
    const int repeats = atoi(argv[2]);
    if (repeats < 1) Fail("REPEATS must be at least 1");
    std::vector<Plugin> others;
    for (int i = 5; i < argc; ++i) others.push_back(Load(argv[i]));
    std::vector<int> thread_counts;
    for (const std::string& t : Split(argv[3], ',')) thread_counts.push_back(atoi(t.c_str()));
    std::mt19937 rng(11);
    for (const std::string& size : Split(argv[4], ',')) {
        unsigned width = 0, height = 0;
        if (sscanf(size.c_str(), "%ux%u", &width, &height) != 2) Fail("bad size " + size);
        const size_t frame = size_t(width) * height * 4;
        const size_t ring = RingFrames(LastLevelCacheBytes(), 2 * frame);
        const double ring_mb = double(2 * ring * frame) / (1 << 20);
        Print("ring", width, height, 0, {ring_mb, ring_mb, ring_mb});
        std::vector<uint8_t> in(ring * frame), out(ring * frame);
        for (size_t i = 0; i < in.size(); i += 4) {
            const uint32_t v = rng();
            memcpy(&in[i], &v, 4);
        }
        for (int threads : thread_counts) {
            // Tavrin at its widest (f0r_update), capped at AVX2 where it has a wider width, then the
            // others on one thread; all of them in every round, each with its own cap.
            std::vector<f0r_instance_t> instances{Tavrin(f0r, width, height, threads)};
            std::vector<const Plugin*> plugins{&f0r};
            std::vector<std::string> names{"f0r_update"};
            std::vector<const char*> caps{nullptr};
            if (HasAvx512()) {
                instances.push_back(Tavrin(f0r, width, height, threads));
                plugins.push_back(&f0r);
                names.push_back("f0r_update AVX2");
                caps.push_back("avx2");
            }
            if (width == AMOUNT_WIDTH && height == AMOUNT_HEIGHT) {
                instances.push_back(Tavrin(f0r, width, height, threads));
                double amount = BLENDED_AMOUNT;
                f0r.set_param(instances.back(), &amount, PARAM_AMOUNT);
                plugins.push_back(&f0r);
                names.push_back("f0r_update amount 0.5");
                caps.push_back(nullptr);
            }
            if (threads == 1)
                for (const Plugin& p : others) {
                    f0r_instance_t instance = p.construct(width, height);
                    if (!instance) Fail(p.name + ": f0r_construct refused " + size);
                    instances.push_back(instance);
                    plugins.push_back(&p);
                    names.push_back(p.name);
                    caps.push_back(nullptr);
                }
            size_t next = 0;
            for (size_t i = 0; i < instances.size(); ++i) {
                SetMaxIsa(caps[i]);
                for (size_t n = 0; n < ring; ++n)  // first touch of every page, and the pool awake
                    plugins[i]->update(instances[i], 0.0, reinterpret_cast<const uint32_t*>(&in[n * frame]),
                                       reinterpret_cast<uint32_t*>(&out[n * frame]));
            }
            std::vector<double> floor;
            std::vector<std::vector<double>> filter(instances.size());
            for (int r = 0; r < repeats; ++r) {
                {
                    CopyTeam team(threads);
                    auto copy = [&](size_t n) { team.Copy(&out[n * frame], &in[n * frame], height, size_t(width) * 4); };
                    copy(next++ % ring);
                    floor.push_back(MsPerCall(copy, next, ring));
                }
                for (size_t i = 0; i < instances.size(); ++i) {
                    auto update = [&](size_t n) {
                        plugins[i]->update(instances[i], 0.0, reinterpret_cast<const uint32_t*>(&in[n * frame]),
                                           reinterpret_cast<uint32_t*>(&out[n * frame]));
                    };
                    SetMaxIsa(caps[i]);
                    update(next++ % ring);
                    filter[i].push_back(MsPerCall(update, next, ring));
                }
            }
            Print("memcpy", width, height, threads, SpreadOf(floor));
            for (size_t i = 0; i < instances.size(); ++i) {
                Print(names[i], width, height, threads, SpreadOf(filter[i]));
                plugins[i]->destruct(instances[i]);
            }
            SetMaxIsa(nullptr);
        }
    }
    Overhead(f0r, thread_counts.back(), repeats);
    for (const Plugin& p : others) p.deinit();
    f0r.deinit();
    return 0;
}
