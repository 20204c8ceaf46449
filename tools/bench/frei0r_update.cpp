// f0r_update of tavrin.so as a host calls it: the library loaded with dlopen, one instance per
// size and thread count, every call on the next RGBA frame of the ring (bench/ring.h), as a video
// brings a new frame to every call. Beside it, in the same process and in the same rounds: the
// floor, the team's copy of the same frames on the same number of threads (bench/copy_team.h),
// plain and streamed; another build of tavrin.so where one is named (--baseline), so that the old
// and the new take turns; and, on one thread, any other frei0r filters named (Debian's sobel and
// sharpness: they have no threads of their own), with their default parameters; at 1920x1080,
// Tavrin once more at amount 0.5. After each round's timings, a run of calls of Tavrin at its
// widest (and of the baseline) and the processor time the process spends in a pause of PAUSE_MS
// after it, beside that of one of the frames before it, and the time of the first frame after the
// pause, whose pool had blocked. Then the cost of one call on a 16x16 frame on the most threads asked
// for, for the integer rule and each vector width.
// Prints tab-separated rows: frei0r, variant, width, height, threads, median, p25, p75 (ms per
// frame; ms of processor time for the rows whose variant ends in "cpu per frame" or "cpu in
// pause"; us for the 16x16 rows, whose variant starts with "16x16"); and a row per size whose
// variant is "ring" and whose last three figures are its size in MB.
// Usage: frei0r_update PLUGIN REPEATS THREADS,THREADS,... WIDTHxHEIGHT,... [--baseline PLUGIN] [OTHER_PLUGIN...]
#include <dlfcn.h>
#include <frei0r.h>
#include <sched.h>
#include <time.h>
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

#include "copy_team.h"
#include "ring.h"
#include "spread.h"

namespace {

// The kernel of the other rows of the benchmark: the weighted blur, automatic divisor.
const char KERNEL[] = "1 2 1 2 4 2 1 2 1";
constexpr int CALLS_PER_ROUND = 12;
constexpr int OVERHEAD_CALLS_PER_ROUND = 200;
// tavrin.so's parameter positions (a public interface).
constexpr int PARAM_KERNEL = 1, PARAM_VECTOR = 5, PARAM_WORKERS = 6, PARAM_AMOUNT = 7;
// The pause after a run of frames, as a host that stops playing makes one.
constexpr int PAUSE_MS = 100;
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

template <typename Call>
double MsPerCall(Call call, size_t& next, size_t ring, int calls = CALLS_PER_ROUND) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) call(next++ % ring);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / calls;
}

// The processor time of every thread of the process so far.
double ProcessCpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A ring's frames, aligned as a host's frame buffers are (to a cache line).
struct Frames {
    explicit Frames(size_t bytes) : data(static_cast<uint8_t*>(aligned_alloc(64, (bytes + 63) / 64 * 64))) {
        if (!data) Fail("no memory for the ring");
    }
    ~Frames() { free(data); }
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;
    uint8_t* const data;
};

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
    std::vector<const char*> args;
    const char* baseline_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--baseline") != 0)
            args.push_back(argv[i]);
        else if (++i < argc)
            baseline_path = argv[i];
        else
            Fail("--baseline needs a plugin");
    }
    if (args.size() < 4)
        Fail("usage: frei0r_update PLUGIN REPEATS THREADS,THREADS,... WIDTHxHEIGHT,... [--baseline PLUGIN] [OTHER_PLUGIN...]");
    const Plugin f0r = Load(args[0]);
    const int repeats = atoi(args[1]);
    if (repeats < 1) Fail("REPEATS must be at least 1");
    std::vector<Plugin> others;
    for (size_t i = 4; i < args.size(); ++i) others.push_back(Load(args[i]));
    std::vector<Plugin> baseline;
    if (baseline_path) baseline.push_back(Load(baseline_path));
    std::vector<int> thread_counts;
    for (const std::string& t : Split(args[2], ',')) thread_counts.push_back(atoi(t.c_str()));
    std::mt19937 rng(11);
    for (const std::string& size : Split(args[3], ',')) {
        unsigned width = 0, height = 0;
        if (sscanf(size.c_str(), "%ux%u", &width, &height) != 2) Fail("bad size " + size);
        const size_t frame = size_t(width) * height * 4;
        const size_t ring = RingFrames(LastLevelCacheBytes(), 2 * frame);
        const double ring_mb = double(2 * ring * frame) / (1 << 20);
        Print("ring", width, height, 0, {ring_mb, ring_mb, ring_mb});
        Frames in(ring * frame), out(ring * frame);
        for (size_t i = 0; i < ring * frame; i += 4) {
            const uint32_t v = rng();
            memcpy(&in.data[i], &v, 4);
        }
        for (int threads : thread_counts) {
            // Tavrin at its widest (f0r_update) and the baseline's, each followed by a pause;
            // Tavrin capped at AVX2 where it has a wider width; then the others on one thread; all
            // of them in every round, each with its own cap.
            struct Timed {
                const Plugin* plugin;
                f0r_instance_t instance;
                std::string name;
                const char* cap;
                bool paused;
                std::vector<double> ms, frame_cpu, pause_cpu, after_pause;
            };
            std::vector<Timed> timed;
            timed.push_back({&f0r, Tavrin(f0r, width, height, threads), "f0r_update", nullptr, true, {}, {}, {}, {}});
            for (const Plugin& b : baseline)
                timed.push_back({&b, Tavrin(b, width, height, threads), "f0r_update baseline", nullptr, true, {}, {}, {}, {}});
            if (HasAvx512()) timed.push_back({&f0r, Tavrin(f0r, width, height, threads), "f0r_update AVX2", "avx2", false, {}, {}, {}, {}});
            if (width == AMOUNT_WIDTH && height == AMOUNT_HEIGHT) {
                timed.push_back({&f0r, Tavrin(f0r, width, height, threads), "f0r_update amount 0.5", nullptr, false, {}, {}, {}, {}});
                double amount = BLENDED_AMOUNT;
                f0r.set_param(timed.back().instance, &amount, PARAM_AMOUNT);
            }
            if (threads == 1)
                for (const Plugin& p : others) {
                    f0r_instance_t instance = p.construct(width, height);
                    if (!instance) Fail(p.name + ": f0r_construct refused " + size);
                    timed.push_back({&p, instance, p.name, nullptr, false, {}, {}, {}, {}});
                }
            auto update = [&](const Timed& t, size_t n) {
                t.plugin->update(t.instance, 0.0, reinterpret_cast<const uint32_t*>(&in.data[n * frame]),
                                 reinterpret_cast<uint32_t*>(&out.data[n * frame]));
            };
            size_t next = 0;
            for (const Timed& t : timed) {
                SetMaxIsa(t.cap);
                for (size_t n = 0; n < ring; ++n) update(t, n);  // first touch of every page, and the pool awake
            }
            std::vector<double> copies[2];
            for (int r = 0; r < repeats; ++r) {
                {
                    CopyTeam team(threads);
                    for (CopyTeam::Kind kind : {CopyTeam::MEMCPY, CopyTeam::STREAMED}) {
                        auto copy = [&](size_t n) { team.Copy(&out.data[n * frame], &in.data[n * frame], frame, kind); };
                        copy(next++ % ring);
                        copies[kind].push_back(MsPerCall(copy, next, ring));
                    }
                }
                // Every other round in the opposite order, so that no instance always comes right
                // after the floor or right after another.
                for (size_t k = 0; k < timed.size(); ++k) {
                    Timed& t = timed[r % 2 ? timed.size() - 1 - k : k];
                    SetMaxIsa(t.cap);
                    update(t, next++ % ring);
                    t.ms.push_back(MsPerCall([&](size_t n) { update(t, n); }, next, ring));
                }
                // The pauses after every timing of the round: whatever runs right after a pause
                // finds the processors slowed by it (measured: 12-15% longer frames).
                for (Timed& t : timed) {
                    if (!t.paused) continue;
                    SetMaxIsa(t.cap);
                    update(t, next++ % ring);
                    const double cpu0 = ProcessCpuMs();
                    MsPerCall([&](size_t n) { update(t, n); }, next, ring);
                    const double cpu1 = ProcessCpuMs();
                    usleep(PAUSE_MS * 1000);
                    t.frame_cpu.push_back((cpu1 - cpu0) / CALLS_PER_ROUND);
                    t.pause_cpu.push_back(ProcessCpuMs() - cpu1);
                    t.after_pause.push_back(MsPerCall([&](size_t n) { update(t, n); }, next, ring, 1));
                }
            }
            Print("memcpy", width, height, threads, SpreadOf(copies[CopyTeam::MEMCPY]));
            Print("streamed copy", width, height, threads, SpreadOf(copies[CopyTeam::STREAMED]));
            for (const Timed& t : timed) {
                Print(t.name, width, height, threads, SpreadOf(t.ms));
                if (t.paused) {
                    Print(t.name + " cpu per frame", width, height, threads, SpreadOf(t.frame_cpu));
                    Print(t.name + " cpu in pause", width, height, threads, SpreadOf(t.pause_cpu));
                    Print(t.name + " after pause", width, height, threads, SpreadOf(t.after_pause));
                }
                t.plugin->destruct(t.instance);
            }
            SetMaxIsa(nullptr);
        }
    }
    Overhead(f0r, thread_counts.back(), repeats);
    for (const Plugin& p : others) p.deinit();
    for (const Plugin& p : baseline) p.deinit();
    f0r.deinit();
    return 0;
}
