// The frei0r boundary: a host of the core like any other. Each instance keeps the user's
// parameters, fills the live record from them before every frame and calls ProcessFrame, which
// settles the kernel by the editor's own rules. Its executor runs one job on the instance's pool in
// which every participant maps its band of rows RGBA -> YcPixel, waits for all bands (a worker
// reads the rows around its band), filters the band and maps it back: the intermediate image of a
// band stays in the caches between the three steps.

// The header declares the nine functions without C linkage or visibility; both are given here, so
// that they and only they are what the library exports.
extern "C" {
#pragma GCC visibility push(default)
#include <frei0r.h>
#pragma GCC visibility pop
}

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

#include "filter/cpu_features.h"
#include "filter/process_frame.h"
#include "filter/row_band.h"
#include "filter/workers.h"
#include "frei0r/parameters.h"
#include "frei0r/worker_pool.h"
#include "mapping/rgb_yc.h"
#include "records/host_api.h"
#include "settings/controls.h"

#ifndef TAVRIN_VERSION_MAJOR
#error "TAVRIN_VERSION_MAJOR and TAVRIN_VERSION_MINOR come from the build"
#endif

#define F0R_EXPORT extern "C"

namespace {

constexpr int32_t RGBA_BYTES = 4;

// The records the core is handed for one frame. `live` comes first, so that the executor finds the
// rest from the record ProcessFrame passes it.
struct FrameRecords {
    FilterTable live;
    HostFunctions host;
    ProcInfo info;
    int32_t tracks[TRACK_COUNT];
    int32_t checks[CHECK_COUNT];
    const uint8_t* in;
    uint8_t* out;
    WorkerPool* pool;
    bool executor_ran;
};
static_assert(std::is_standard_layout_v<FrameRecords> && offsetof(FrameRecords, live) == 0,
              "the live record must be the address of its FrameRecords");

// Remembers the bad values already reported, so that a host that sets every parameter before
// every frame (MLT does) gets one line per distinct bad value, not one per frame. Bounded: a host
// cycling through endless distinct bad values costs a line each, never unbounded memory.
class BadValueLog {
public:
    bool FirstTime(int index, const char* text) {
        std::deque<std::string>& seen = seen_[index];
        for (const std::string& s : seen)
            if (s == text) return false;
        if (seen.size() == REMEMBERED) seen.pop_front();
        seen.emplace_back(text);
        return true;
    }

private:
    static constexpr size_t REMEMBERED = 32;
    std::deque<std::string> seen_[PARAM_COUNT];
};

int32_t HOST_CDECL RunOnPool(ThreadWorker worker, FilterTable* live, ProcInfo* info);

int32_t Participants(int32_t workers) { return workers == EVERY_PROCESSOR ? AffinityProcessorCount() : workers; }

struct Instance {
    Instance(int32_t width, int32_t height, std::unique_ptr<YcPixel[]> a, std::unique_ptr<YcPixel[]> b)
        : settings(DefaultSettings()), pool(Participants(settings.workers)) {
        for (int i = 0; i < PARAM_COUNT; ++i)
            if (PARAMS[i].type == ParamType::String) texts[i] = PARAMS[i].default_text;
        images[0] = std::move(a);
        images[1] = std::move(b);
        records.live.track_values = records.tracks;
        records.live.check_values = records.checks;
        records.live.host = &records.host;
        records.host.run_threaded = RunOnPool;
        records.info.width = width;
        records.info.height = height;
        records.info.stride = width;
        records.pool = &pool;
    }

    // Held by every call on the instance: MLT updates one instance from several threads, and the
    // buffers, the records and the pool serve one frame at a time.
    std::mutex lock;
    FrameRecords records{};
    UserSettings settings;
    std::string texts[PARAM_COUNT];  // the string parameters as last accepted, for the getter
    BadValueLog reported;
    std::unique_ptr<YcPixel[]> images[2];
    WorkerPool pool;
};

// The mapping's RGBA rows of one width.
struct MappingRows {
    void (*in)(const uint8_t* rgba, int32_t width, YcPixel* out);
    void (*out)(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba);
};
constexpr MappingRows MAPPING_SSE2 = {RgbaRowToYcSse2, YcRowToRgbaSse2};
constexpr MappingRows MAPPING_AVX2 = {RgbaRowToYcAvx2, YcRowToRgbaAvx2};

struct BandJob {
    ThreadWorker worker;
    FrameRecords* records;
    ProcInfo* info;
    MappingRows rows;
};

// One participant's share of the frame: its RowBand through all three steps.
void RunBand(int32_t index, int32_t count, void* context) {
    const BandJob& job = *static_cast<const BandJob*>(context);
    FrameRecords& r = *job.records;
    ProcInfo& f = *job.info;
    const RowBand band = MakeRowBand(index, count, f.height);
    const size_t row_bytes = size_t(f.width) * RGBA_BYTES;
    for (int32_t y = band.first; y < band.end; ++y)
        job.rows.in(r.in + size_t(y) * row_bytes, f.width, f.current + size_t(y) * size_t(f.stride));
    r.pool->ArriveAndWait();
    job.worker(index, count, &r.live, &f);
    for (int32_t y = band.first; y < band.end; ++y) {
        const uint8_t* in = r.in + size_t(y) * row_bytes;
        uint8_t* out = r.out + size_t(y) * row_bytes;
        job.rows.out(f.scratch + size_t(y) * size_t(f.stride), f.width, in, out);
    }
}

int32_t HOST_CDECL RunOnPool(ThreadWorker worker, FilterTable* live, ProcInfo* info) {
    FrameRecords& r = *reinterpret_cast<FrameRecords*>(live);
    r.executor_ran = true;
    // The mapping's width is chosen per frame by the rule and the kept answer of the workers.
    BandJob job{worker, &r, info, WideTwinsChosen(CpuHasUsableAvx2Kept) ? MAPPING_AVX2 : MAPPING_SSE2};
    r.pool->Run(RunBand, &job);
    return 1;
}

Instance* Get(f0r_instance_t instance) { return static_cast<Instance*>(instance); }

}  // namespace

// Nothing to set up or tear down: all state belongs to the instances, so hosts that call these
// twice, or never, are served alike.
F0R_EXPORT int f0r_init(void) { return 1; }
F0R_EXPORT void f0r_deinit(void) {}

F0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (!info) return;
    info->name = "Tavrin";
    info->author = "The Tavrin developers";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = TAVRIN_VERSION_MAJOR;
    info->minor_version = TAVRIN_VERSION_MINOR;
    info->num_params = PARAM_COUNT;
    info->explanation = "3x3 convolution of Y, Cb and Cr (BT.601, full range) with 14 presets";
}

F0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
    if (!info || param_index < 0 || param_index >= PARAM_COUNT) return;
    const ParamSpec& p = PARAMS[param_index];
    info->name = p.name;
    info->type = p.type == ParamType::Bool ? F0R_PARAM_BOOL : F0R_PARAM_STRING;
    info->explanation = p.form;
}

// Every allocation of the instance happens here, so that f0r_update cannot fail. Sizes are not
// assumed to follow any rule (multiples of 8, at most 2048): a size whose two images would not fit
// the address space is refused, as is an empty one.
F0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return nullptr;
    size_t pixels = 0, bytes = 0;
    if (__builtin_mul_overflow(size_t{width}, size_t{height}, &pixels) ||
        __builtin_mul_overflow(pixels, 2 * sizeof(YcPixel), &bytes) || bytes > size_t(PTRDIFF_MAX))
        return nullptr;
    try {
        std::unique_ptr<YcPixel[]> a(new (std::nothrow) YcPixel[pixels]);
        std::unique_ptr<YcPixel[]> b(new (std::nothrow) YcPixel[pixels]);
        if (!a || !b) return nullptr;
        return new Instance(int32_t(width), int32_t(height), std::move(a), std::move(b));
    } catch (...) {
        return nullptr;
    }
}

// Joins the instance's threads before it returns.
F0R_EXPORT void f0r_destruct(f0r_instance_t instance) { delete Get(instance); }

// frei0r's setter cannot refuse: a bad value keeps the previous one and is reported on stderr,
// once per distinct value.
F0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    Instance* in = Get(instance);
    if (!in || !param || param_index < 0 || param_index >= PARAM_COUNT) return;
    try {
        std::lock_guard<std::mutex> hold(in->lock);
        if (PARAMS[param_index].type == ParamType::Bool) {
            *BoolParamField(in->settings, param_index) = BoolParamValue(*static_cast<const double*>(param));
            return;
        }
        const char* text = *static_cast<const char* const*>(param);
        // A null pointer is no value; the text in force is nothing new (MLT sets every parameter
        // before every frame): neither is parsed again.
        if (!text || in->texts[param_index] == text) return;
        std::string copy(text);  // before the settings change, so that a failure leaves both as they were
        if (ParseStringParam(param_index, text, in->settings)) {
            in->texts[param_index].swap(copy);
            if (param_index == PARAM_WORKERS) in->pool.Resize(Participants(in->settings.workers));
        } else if (in->reported.FirstTime(param_index, text)) {
            fprintf(stderr, "%s\n", BadValueMessage(param_index, text).c_str());
        }
    } catch (...) {
        // Out of memory for a copy of the text: the previous value stays.
    }
}

// Strings: a pointer to the instance's copy, valid until that parameter is set again.
F0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    Instance* in = Get(instance);
    if (!in || !param || param_index < 0 || param_index >= PARAM_COUNT) return;
    std::lock_guard<std::mutex> hold(in->lock);
    if (PARAMS[param_index].type == ParamType::Bool)
        *static_cast<double*>(param) = *BoolParamField(in->settings, param_index) ? 1.0 : 0.0;
    else
        *static_cast<const char**>(param) = in->texts[param_index].c_str();
}

F0R_EXPORT void f0r_update(f0r_instance_t instance, double /*time*/, const uint32_t* inframe, uint32_t* outframe) {
    Instance* in = Get(instance);
    if (!in || !inframe || !outframe) return;
    std::lock_guard<std::mutex> hold(in->lock);
    FrameRecords& r = in->records;
    FillLiveRecord(in->settings, r.tracks, r.checks);
    r.info.current = in->images[0].get();
    r.info.scratch = in->images[1].get();
    r.in = reinterpret_cast<const uint8_t*>(inframe);
    r.out = reinterpret_cast<uint8_t*>(outframe);
    r.executor_ran = false;
    ProcessFrame(&r.live, &r.info);
    // ProcessFrame runs no executor for a frame no worker would write (under 3x3, both channel
    // groups off). frei0r's output buffer is the host's and uninitialised, so the frame is copied.
    if (!r.executor_ran && r.in != r.out)
        memmove(r.out, r.in, size_t(r.info.width) * size_t(r.info.height) * RGBA_BYTES);
}
