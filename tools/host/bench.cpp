// tavrin-host bench PLUGIN: on_process timed as the editor would call it (live record, our pool as
// run_threaded) over frame sizes, paths and thread counts, beside a memcpy of the same frame on the
// same threads in the same process. Medians of repeated runs with their 25th and 75th percentiles;
// the ratio is on_process / memcpy.
#include <io.h>
#include <stdarg.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <random>

#include "tools/bench/ring.h"
#include "tools/bench/spread.h"
#include "shared/host_error.h"
#include "tools/host/commands.h"
#include "tools/host/plugin.h"
#include "tools/host/text.h"
#include "shared/control_options.h"
#include "shared/controls.h"

namespace {

const char USAGE[] = "usage: tavrin-host bench PLUGIN [--repeats N] [--threads N,N,...] [--sizes WxH,WxH,...] [--cached]";

struct Size {
    int32_t width, height;
};

const Size DEFAULT_SIZES[] = {{640, 360}, {1920, 1080}, {3840, 2160}};
const Size OVERHEAD_SIZE = {16, 16};
const int32_t OVERHEAD_REPEATS_FACTOR = 40;

struct Path {
    const char* name;
    int32_t sse2, y, cbcr;
    int32_t preset;
    const char* max_isa;  // TAVRIN_MAX_ISA for its calls; null: unset
    int32_t bits;         // the vector width it needs beyond SSE2's 128 bits, or 0
};

// Preset 1, the weighted blur, is the kernel of every row but one: its equal corners and equal edges
// take the integer workers' short form, so one row times an emboss (preset 10), which takes the
// general one. The plug-in reads TAVRIN_MAX_ISA on every frame, so the SSE2, AVX2 and AVX-512
// twins are timed in the same rounds of one process: each width's rows capped at it.
const Path PATHS[] = {
    {"integer Y+CbCr", 0, 1, 1, 1, nullptr, 0},
    {"integer Y+CbCr emboss", 0, 1, 1, 10, nullptr, 0},
    {"integer Y", 0, 1, 0, 1, nullptr, 0},
    {"SSE2 Y+CbCr", 1, 1, 1, 1, "sse2", 0},
    {"SSE2 Y", 1, 1, 0, 1, "sse2", 0},
    {"SSE2 CbCr", 1, 0, 1, 1, "sse2", 0},
    {"AVX2 Y+CbCr", 1, 1, 1, 1, "avx2", 256},
    {"AVX2 Y", 1, 1, 0, 1, "avx2", 256},
    {"AVX2 CbCr", 1, 0, 1, 1, "avx2", 256},
    {"AVX-512 Y+CbCr", 1, 1, 1, 1, nullptr, 512},
    {"AVX-512 Y", 1, 1, 0, 1, nullptr, 512},
    {"AVX-512 CbCr", 1, 0, 1, 1, nullptr, 512},
};
const Path& INTEGER_PATH = PATHS[0];
const Path& SSE2_PATH = PATHS[3];
const Path& AVX2_PATH = PATHS[6];
const Path& AVX512_PATH = PATHS[9];

// Whether this processor takes the path: without its width the rows would time a narrower twin
// again under another name. The AVX-512 subsets are those the plug-in asks for.
bool Runs(const Path& p) {
    switch (p.bits) {
        case 256: return __builtin_cpu_supports("avx2");
        case 512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl");
        default: return true;
    }
}

std::vector<Path> Paths() {
    std::vector<Path> paths;
    for (const Path& p : PATHS)
        if (Runs(p)) paths.push_back(p);
    return paths;
}

double Now() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / double(f.QuadPart);
}

template <class F>
Spread TimesMs(int32_t repeats, F&& run, int32_t gap_ms = 0) {
    for (int32_t i = 0; i < 2; ++i) run();  // warm caches and wake the pool
    std::vector<double> times;
    for (int32_t i = 0; i < repeats; ++i) {
        if (gap_ms) Sleep(DWORD(gap_ms));
        const double t0 = Now();
        run();
        times.push_back((Now() - t0) * 1000);
    }
    return SpreadOf(times);
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

// A frame of random pixels in the host's ranges.
FrameBuffers RandomFrame(Size s) {
    FrameBuffers frame(s.width, s.height);
    std::mt19937 rng(1);
    for (YcPixel& p : frame.current)
        p = YcPixel{int16_t(rng() % 4097), int16_t(int(rng() % 4097) - 2048), int16_t(int(rng() % 4097) - 2048)};
    return frame;
}

// The size of the largest cache the system reports (0 if it reports none): under Wine, the
// kernel's list, as the native harnesses read it.
size_t LastLevelCacheBytes() {
    DWORD bytes = 0;
    GetLogicalProcessorInformation(nullptr, &bytes);
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> info(bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) + 1);
    bytes = DWORD(info.size() * sizeof info[0]);
    if (!GetLogicalProcessorInformation(info.data(), &bytes)) return 0;
    size_t largest = 0;
    for (size_t i = 0; i < bytes / sizeof info[0]; ++i)
        if (info[i].Relationship == RelationCache) largest = std::max<size_t>(largest, info[i].Cache.Size);
    return largest;
}

// The frames a run goes through. A video brings a new frame to every call, so by default every
// call, of the floor and of the plug-in alike, takes the next frame of a ring of RingBytes, whose
// frames the processor does not have cached. --cached keeps one frame, which then stays in the
// cache between calls.
class Ring {
public:
    Ring(Size s, bool cached, size_t cache_bytes) {
        const size_t pair_bytes = 2 * size_t(s.width) * size_t(s.height) * sizeof(YcPixel);
        const size_t count = cached ? 1 : RingFrames(cache_bytes, pair_bytes);
        frames_.push_back(RandomFrame(s));
        while (frames_.size() < count) {
            frames_.emplace_back(s.width, s.height);
            frames_.back().current = frames_.front().current;
        }
    }
    FrameBuffers& Next() {
        FrameBuffers& f = frames_[next_];
        next_ = (next_ + 1) % frames_.size();
        return f;
    }
    size_t size() const { return frames_.size(); }

private:
    std::vector<FrameBuffers> frames_;
    size_t next_ = 0;
};

// The floor: the same frame copied by the same pool, one band per thread.
void CopyFrame(Session& session, FrameBuffers& frame) {
    struct Copy {
        const YcPixel* from;
        YcPixel* to;
        size_t pixels;
        int32_t bands;
    } copy{frame.current.data(), frame.scratch.data(), frame.current.size(), session.threads()};
    session.pool().Run(copy.bands, [](int32_t i, void* context) {
        const Copy* c = static_cast<const Copy*>(context);
        const size_t first = c->pixels * size_t(i) / size_t(c->bands), end = c->pixels * size_t(i + 1) / size_t(c->bands);
        memcpy(c->to + first, c->from + first, (end - first) * sizeof(YcPixel));
    }, &copy);
}

void SetPath(Session& session, const Path& path) {
    SetEnvironmentVariableA("TAVRIN_MAX_ISA", path.max_isa);
    const int32_t checks[][2] = {{CHECK_VECTOR_RULE, path.sse2}, {CHECK_APPLY_Y, path.y}, {CHECK_APPLY_CBCR, path.cbcr}};
    for (const auto& c : checks)
        if (c[0] < session.table().check_count) session.SetCheck(c[0], c[1]);
    if (session.table().track_count > TRACK_PRESET) session.MoveTrack(TRACK_PRESET, path.preset);
}

// Times the copy and every path in rounds, each round one copy and one on_process call per path,
// so that the floor and all paths see the same states of the machine: timed one after the other,
// a figure moved by up to 4x between runs when the machine was busy for a stretch. Returns the
// spread of the copies and of each path.
std::vector<Spread> RoundRobinMs(Session& session, Ring& ring, const std::vector<Path>& paths, int32_t repeats) {
    std::vector<std::vector<double>> times(paths.size() + 1);
    for (int32_t round = -1; round < repeats; ++round) {  // round -1 wakes the pool and is not kept
        for (size_t p = 0; p < paths.size(); ++p) {
            SetPath(session, paths[p]);
            FrameBuffers& copied = ring.Next();
            double t0 = Now();
            CopyFrame(session, copied);
            const double copy_ms = (Now() - t0) * 1000;
            FrameBuffers& filtered = ring.Next();
            t0 = Now();
            session.Filter(filtered);
            const double filter_ms = (Now() - t0) * 1000;
            if (round < 0) continue;
            times[0].push_back(copy_ms);
            times[p + 1].push_back(filter_ms);
        }
    }
    std::vector<Spread> spreads;
    for (const auto& t : times) spreads.push_back(SpreadOf(t));
    return spreads;
}

Spread ProcessMs(Session& session, FrameBuffers& frame, int32_t repeats, int32_t gap_ms = 0) {
    return TimesMs(repeats, [&] {
        session.Filter(frame);
    }, gap_ms);
}

double ProcessCpuMs() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME& t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4; };
    return ms(kernel) + ms(user);
}

std::string Format(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

// A time in microseconds with its spread.
std::string Us(const Spread& ms) {
    return Format("%.1f us (p25-p75 %.1f-%.1f)", ms.median * 1000, ms.p25 * 1000, ms.p75 * 1000);
}

}  // namespace

int RunBench(Words args) {
    int32_t repeats = 25;
    bool cached = false;
    std::vector<int32_t> thread_counts;
    std::vector<Size> sizes(std::begin(DEFAULT_SIZES), std::end(DEFAULT_SIZES));
    Words rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--cached") {
            cached = true;
        } else if (a == "--repeats" || a == "--threads" || a == "--sizes") {
            if (i + 1 == args.size()) throw HostError(a + " needs a value");
            const std::string value = args[++i];
            if (a == "--repeats") {
                repeats = ParseInteger(value, a);
                if (repeats < 1 || repeats > 10000) throw HostError("--repeats: " + value + " is outside 1..10000");
            } else if (a == "--threads") {
                for (const std::string& t : Split(value)) {
                    const int32_t n = ParseInteger(t, a);
                    if (n < 1 || n > MAX_THREADS) throw HostError("--threads: " + t + " is outside 1.." + std::to_string(MAX_THREADS));
                    thread_counts.push_back(n);
                }
            } else {
                sizes.clear();
                for (const std::string& s : Split(value)) {
                    const size_t x = s.find('x');
                    if (x == std::string::npos) throw HostError("--sizes: '" + s + "' is not WIDTHxHEIGHT");
                    const Size size{ParseInteger(s.substr(0, x), a), ParseInteger(s.substr(x + 1), a)};
                    if (size.width < 1 || size.height < 1 || int64_t{size.width} * size.height > (int64_t{1} << 26))
                        throw HostError("--sizes: " + s + " is not a frame size this host takes");
                    sizes.push_back(size);
                }
            }
        } else if (a.compare(0, 2, "--") == 0) {
            throw HostError("unknown option " + a);
        } else {
            rest.push_back(a);
        }
    }
    if (rest.size() != 1) throw HostError(USAGE);
    const Plugin plugin = LoadPlugin(rest[0]);
    const int32_t processors = ProcessorCount();
    if (thread_counts.empty()) thread_counts = processors > 1 ? std::vector<int32_t>{1, processors} : std::vector<int32_t>{1};
    const size_t cache_bytes = LastLevelCacheBytes(), ring_bytes = RingBytes(cache_bytes);

    const std::vector<Path> paths = Paths();
    Print(stdout, Format("%s on %d processors; median of %d runs per row (the 16x16 rows: %d runs)\n",
                         Cp932ToUtf8(plugin.table->name).c_str(), processors, repeats, repeats * OVERHEAD_REPEATS_FACTOR) +
                      "kernel: preset 1 (weighted blur), the emboss row preset 10; x memcpy = on_process / memcpy of the same frame on the same threads\n" +
                      "vector rows: SSE2 with TAVRIN_MAX_ISA=sse2, AVX2 with TAVRIN_MAX_ISA=avx2, AVX-512 with it unset, each where "
                      "this processor has the width (a plug-in without a width's workers runs the next narrower one)\n" +
                      (cached ? std::string("frames: one per size, used by every call (it stays in the cache)\n")
                              : Format("frames: a ring of %.0f MB per size (last-level cache %.0f MB), each call takes the next\n",
                                       double(ring_bytes) / (1 << 20), double(cache_bytes) / (1 << 20))) +
                      "\n" + Format("%-11s %-22s %7s %10s %9s %10s %10s\n", "size", "path", "threads", "ms", "x memcpy", "p25", "p75"));
    const bool progress = _isatty(_fileno(stderr)) != 0;
    for (Size size : sizes) {
        Ring ring(size, cached, cache_bytes);
        for (int32_t threads : thread_counts) {
            Session session(plugin, threads);
            if (session.table().track_count > TRACK_PRESET) session.MoveTrack(TRACK_PRESET, 1);
            if (progress) fprintf(stderr, "\rbench: %dx%d on %d threads...   ", size.width, size.height, threads);
            const std::vector<Spread> spreads = RoundRobinMs(session, ring, paths, repeats);
            const Spread floor = spreads[0];
            const std::string label = Format("%dx%d", size.width, size.height);
            std::string rows = Format("%-11s %-22s %7d %10.3f %9.2f %10.3f %10.3f\n", label.c_str(), "memcpy", threads,
                                      floor.median, 1.0, floor.p25, floor.p75);
            for (size_t i = 0; i + 1 < spreads.size(); ++i) {
                const Spread& ms = spreads[i + 1];
                rows += Format("%-11s %-22s %7d %10.3f %9.2f %10.3f %10.3f\n", label.c_str(), paths[i].name, threads,
                               ms.median, ms.median / floor.median, ms.p25, ms.p75);
            }
            if (progress) fprintf(stderr, "\r%60s\r", "");
            Print(stdout, rows);
        }
    }

    // The cost of one call when there is almost nothing to filter: the hand-off to the pool and back.
    FrameBuffers tiny = RandomFrame(OVERHEAD_SIZE);
    Session session(plugin, processors);
    if (session.table().track_count > TRACK_PRESET) session.MoveTrack(TRACK_PRESET, 1);
    const int32_t many = repeats * OVERHEAD_REPEATS_FACTOR;
    std::string rows = "\n";
    for (const Path* path : {&INTEGER_PATH, &SSE2_PATH, &AVX2_PATH, &AVX512_PATH}) {
        if (!Runs(*path)) continue;
        SetPath(session, *path);
        const Spread ms = ProcessMs(session, tiny, many);
        const Spread copy_ms = TimesMs(many, [&] { CopyFrame(session, tiny); });
        rows += Format("16x16 %-16s on %d threads: on_process %s, memcpy on the pool %s\n", path->name, processors,
                       Us(ms).c_str(), Us(copy_ms).c_str());
    }
    SetPath(session, Runs(AVX512_PATH) ? AVX512_PATH : Runs(AVX2_PATH) ? AVX2_PATH : SSE2_PATH);  // the path a user gets
    rows += Format("16x16 after 5 ms between frames (threads blocked): %s\n", Us(ProcessMs(session, tiny, repeats, 5)).c_str());
    const int32_t blocked_ms = DefaultIdlePolicy().yield_us / 1000 + 100;
    rows += Format("16x16 after %d ms idle (threads blocked): %s\n", blocked_ms, Us(ProcessMs(session, tiny, 9, blocked_ms)).c_str());
    Print(stdout, rows);

    // What staying ready costs: processor time per frame when frames come 20 ms apart (the pool
    // yields, then blocks), and of a pool that has blocked.
    const int32_t spaced = 25;
    double cpu0 = ProcessCpuMs();
    for (int32_t i = 0; i < spaced; ++i) {
        Sleep(20);
        session.Filter(tiny);
    }
    rows = Format("processor time per 16x16 frame with 20 ms between frames: %.1f ms\n", (ProcessCpuMs() - cpu0) / spaced);
    Sleep(200);
    cpu0 = ProcessCpuMs();
    const double t0 = Now();
    Sleep(1000);
    rows += Format("processor time of the idle pool (threads blocked) in %.0f ms: %.1f ms\n", (Now() - t0) * 1000,
                   ProcessCpuMs() - cpu0);
    Print(stdout, rows);
    return 0;
}
