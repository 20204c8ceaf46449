// make bench's harness of the OBS module's async filter, as OBS calls it: each call filters the next frame of a ring
// (tools/bench/ring.h) in place, BGRA or I420, through the module's own frame routine (the one its
// filter_video hands every frame to), with the weighted blur, on one thread and on all. Beside it,
// in the same rounds, a copy of the same frames by a team of as many threads (tools/bench/copy_team.h):
// the floor a filter that reads and writes the frame once cannot go under.
// Prints tab-separated rows: obs, variant, width, height, threads, median, p25, p75 (ms per frame).
// Usage: obs_filter REPEATS THREADS,THREADS,... WIDTHxHEIGHT
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "boundaries/obs/frame_formats.h"
#include "core/amount.h"
#include "pipeline/parameters.h"
#include "tools/bench/copy_team.h"
#include "tools/bench/ring.h"
#include "tools/bench/spread.h"

namespace {

constexpr int CALLS_PER_ROUND = 12;

struct Layout {
    const char* name;
    video_format format;
    int planes;
    // Bytes per row and rows of each plane for a frame of width x height.
    uint32_t (*row_bytes)(int plane, uint32_t width);
    uint32_t (*rows)(int plane, uint32_t height);
};
const Layout LAYOUTS[] = {
    {"BGRA", VIDEO_FORMAT_BGRA, 1, [](int, uint32_t w) { return 4 * w; }, [](int, uint32_t h) { return h; }},
    {"RGBA", VIDEO_FORMAT_RGBA, 1, [](int, uint32_t w) { return 4 * w; }, [](int, uint32_t h) { return h; }},
    {"I420", VIDEO_FORMAT_I420, 3, [](int p, uint32_t w) { return p ? (w + 1) / 2 : w; }, [](int p, uint32_t h) { return p ? (h + 1) / 2 : h; }},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: obs_filter REPEATS THREADS,THREADS,... WIDTHxHEIGHT\n");
        return 2;
    }
    const int repeats = atoi(argv[1]);
    std::vector<int> thread_counts;
    for (const char* p = argv[2]; *p;) {
        thread_counts.push_back(atoi(p));
        while (*p && *p != ',') ++p;
        if (*p) ++p;
    }
    unsigned width = 0, height = 0;
    if (sscanf(argv[3], "%ux%u", &width, &height) != 2) return 2;

    UserSettings user = DefaultSettings();
    SetStringParam(PARAM_KERNEL, "1 2 1 2 4 2 1 2 1", user);
    const FrameSettings settings{SettleKernel(user), AmountWeight(user.amount)};
    for (const Layout& layout : LAYOUTS) {
        uint32_t linesize[MAX_AV_PLANES] = {};
        size_t offsets[MAX_AV_PLANES] = {}, frame = 0;
        for (int p = 0; p < layout.planes; ++p) {
            linesize[p] = layout.row_bytes(p, width);
            offsets[p] = frame;
            frame += size_t(linesize[p]) * layout.rows(p, height);
        }
        const size_t ring = RingFrames(LastLevelCacheBytes(), 2 * frame);
        std::vector<uint8_t> frames(ring * frame), copies(ring * frame);
        for (size_t i = 0; i < frames.size(); ++i) frames[i] = uint8_t(i * 2654435761u >> 24);
        for (int threads : thread_counts) {
            ObsFrames filter(threads);
            auto call = [&](size_t n) {
                uint8_t* data[MAX_AV_PLANES] = {};
                for (int p = 0; p < layout.planes; ++p) data[p] = &frames[n * frame + offsets[p]];
                if (filter.Filter(settings, ObsFrame{data, linesize, width, height, layout.format, false}) != FrameOutcome::Filtered) {
                    fprintf(stderr, "obs_filter: %s was not filtered\n", layout.name);
                    exit(1);
                }
            };
            // The team waits for work busily: it lives only for the copies' turns, so that it takes
            // no processor from the filter's.
            CopyTeam* team = nullptr;
            auto copy = [&](size_t n) { team->Copy(&copies[n * frame], &frames[n * frame], frame, CopyTeam::MEMCPY); };
            for (size_t n = 0; n < ring; ++n) call(n), memcpy(&copies[n * frame], &frames[n * frame], frame);  // every page touched
            std::vector<double> filtered, copied;
            size_t next = 0;
            for (int r = 0; r < repeats; ++r) {
                for (int k = 0; k < 2; ++k) {
                    const bool filtering = (k == 0) == (r % 2 == 0);
                    std::unique_ptr<CopyTeam> copying(filtering ? nullptr : new CopyTeam(threads));
                    team = copying.get();
                    if (!filtering) copy(next++ % ring);
                    const auto start = std::chrono::steady_clock::now();
                    for (int i = 0; i < CALLS_PER_ROUND; ++i) filtering ? call(next++ % ring) : copy(next++ % ring);
                    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                    (filtering ? filtered : copied).push_back(ms / CALLS_PER_ROUND);
                }
            }
            for (const auto& [variant, times] : {std::pair{std::string(layout.name), filtered}, std::pair{std::string("copy ") + layout.name, copied}}) {
                const Spread s = SpreadOf(times);
                printf("obs\t%s\t%u\t%u\t%d\t%.3f\t%.3f\t%.3f\n", variant.c_str(), width, height, threads, s.median, s.p25, s.p75);
            }
            fflush(stdout);
        }
    }
    return 0;
}
