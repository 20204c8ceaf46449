// tavrin-obs.so inside the real libobs, headless (Xvfb, EGL on llvmpipe): media sources play clips
// ffmpeg made, and a recording filter on each side of Tavrin's keeps every frame as it went in and
// as it came out. Each pair is held to tavrin.so (packed RGB) or to the reference model on the Y4M
// rule (YUV); the I420, NV12 and I444 pairs are also written out as Y4M for tests/obs_test.py to
// hold to tavrin-host. The settings are drawn from a seed that each run prints.
//
// Environment: TAVRIN_OBS_PLUGINS (the folder holding tavrin-obs/bin/64bit and tavrin-obs/data),
// TAVRIN_FREI0R_SO, TAVRIN_OBS_CLIPS (the clips), TAVRIN_OBS_HOST_CASES (where the Y4M pairs go),
// TAVRIN_OBS_SEED (optional).
#include <dlfcn.h>
#include <frei0r.h>
#include <obs-nix-platform.h>
#include <obs.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "boundaries/obs/effect_parameters.h"
#include "boundaries/obs/frame_formats.h"
#include "core/amount.h"
#include "core/yuv_planes.h"
#include "pipeline/parameters.h"
#include "shared/controls.h"
#include "tests/frei0r_pictures.h"
#include "tests/reference.h"

// Xlib's two calls, declared here: its header's macros (None, Bool, Status) break GoogleTest's.
extern "C" {
struct _XDisplay;
_XDisplay* XOpenDisplay(const char*);
int XCloseDisplay(_XDisplay*);
}
using Display = _XDisplay;

namespace {

std::string Env(const char* name) {
    const char* v = getenv(name);
    if (!v || !*v) {
        fprintf(stderr, "obs_test: %s is not set\n", name);
        exit(2);
    }
    return v;
}

// The RGB picture's size: even, as OBS makes a canvas of any other size on the way out, resampled.
constexpr uint32_t CANVAS_WIDTH = 68, CANVAS_HEIGHT = 46;

// --- frames as a recorder keeps them --------------------------------------------------------

struct Frame {
    video_format format = VIDEO_FORMAT_NONE;
    uint32_t width = 0, height = 0;
    bool full_range = false;
    uint32_t linesize[MAX_AV_PLANES] = {};
    std::vector<uint8_t> planes[MAX_AV_PLANES];

    bool operator==(const Frame& o) const {
        if (format != o.format || width != o.width || height != o.height) return false;
        for (int i = 0; i < MAX_AV_PLANES; ++i)
            if (linesize[i] != o.linesize[i] || planes[i] != o.planes[i]) return false;
        return true;
    }
};

bool HalfHeightChroma(video_format f) { return f == VIDEO_FORMAT_I420 || f == VIDEO_FORMAT_NV12 || f == VIDEO_FORMAT_I40A || f == VIDEO_FORMAT_I010 || f == VIDEO_FORMAT_P010; }

Frame Copy(const obs_source_frame* f) {
    Frame out;
    out.format = f->format, out.width = f->width, out.height = f->height, out.full_range = f->full_range;
    for (int i = 0; i < MAX_AV_PLANES && f->data[i]; ++i) {
        const bool chroma = (i == 1 || i == 2) && HalfHeightChroma(f->format);
        const size_t rows = chroma ? (f->height + 1) / 2 : f->height;
        out.linesize[i] = f->linesize[i];
        out.planes[i].assign(f->data[i], f->data[i] + rows * f->linesize[i]);
    }
    return out;
}

// --- the recording filters --------------------------------------------------------------------

struct Pair {
    Frame before, after;
};

// One source's recorders: the frame the first one saw, paired with what the last one sees. A
// source's async filters run one frame at a time on the thread that outputs it, so the frame the
// last recorder sees is the one the first saw most recently.
struct Recording {
    std::mutex lock;
    std::condition_variable changed;
    Frame pending;
    bool has_pending = false;
    size_t seen = 0;  // frames the first recorder saw
    std::vector<Pair> pairs;

    void Clear() {
        std::lock_guard<std::mutex> hold(lock);
        pairs.clear();
    }
    size_t Count() {
        std::lock_guard<std::mutex> hold(lock);
        return pairs.size();
    }
    std::vector<Pair> Take() {
        std::lock_guard<std::mutex> hold(lock);
        return std::move(pairs);
    }
    // Until `count` pairs are kept (or `count` frames seen by the first recorder, with `first`).
    bool Wait(size_t count, bool first = false) {
        std::unique_lock<std::mutex> hold(lock);
        const size_t base = seen;
        return changed.wait_for(hold, std::chrono::seconds(60), [&] { return first ? seen - base >= count : pairs.size() >= count; });
    }
};

std::map<int, std::unique_ptr<Recording>> g_recordings;

struct RecorderFilter {
    Recording* recording;
    bool first;
};

void* RecorderCreate(obs_data_t* settings, obs_source_t*) {
    return new RecorderFilter{g_recordings.at(int(obs_data_get_int(settings, "slot"))).get(), obs_data_get_bool(settings, "first")};
}

obs_source_frame* RecorderVideo(void* data, obs_source_frame* frame) {
    RecorderFilter* r = static_cast<RecorderFilter*>(data);
    Frame copy = Copy(frame);
    std::lock_guard<std::mutex> hold(r->recording->lock);
    if (r->first) {
        r->recording->pending = std::move(copy);
        r->recording->has_pending = true;
        ++r->recording->seen;
    } else if (r->recording->has_pending) {
        r->recording->pairs.push_back({std::move(r->recording->pending), std::move(copy)});
        r->recording->has_pending = false;
    }
    r->recording->changed.notify_all();
    return frame;
}

// A source that draws a flat colour in a 16-bit float colour space, as an HDR capture would.
void RegisterHdrSource() {
    obs_source_info info = {};
    info.id = "tavrin_test_hdr";
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
    info.get_name = [](void*) { return "hdr"; };
    info.create = [](obs_data_t*, obs_source_t*) -> void* { return new int(0); };
    info.destroy = [](void* data) { delete static_cast<int*>(data); };
    info.get_width = [](void*) { return CANVAS_WIDTH; };
    info.get_height = [](void*) { return CANVAS_HEIGHT; };
    info.video_render = [](void*, gs_effect_t*) {
        gs_effect_t* solid = obs_get_base_effect(OBS_EFFECT_SOLID);
        vec4 colour;
        vec4_set(&colour, 0.25f, 0.5f, 0.75f, 1.0f);
        gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &colour);
        while (gs_effect_loop(solid, "Solid")) gs_draw_sprite(nullptr, 0, CANVAS_WIDTH, CANVAS_HEIGHT);
    };
    info.video_get_color_space = [](void*, size_t, const gs_color_space*) { return GS_CS_SRGB_16F; };
    obs_register_source(&info);
}

void RegisterRecorder() {
    obs_source_info info = {};
    info.id = "tavrin_test_recorder";
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_ASYNC_VIDEO;
    info.get_name = [](void*) { return "recorder"; };
    info.create = RecorderCreate;
    info.destroy = [](void* data) { delete static_cast<RecorderFilter*>(data); };
    info.filter_video = RecorderVideo;
    obs_register_source(&info);
}

// --- the log ---------------------------------------------------------------------------------

std::mutex g_log_lock;
std::vector<std::string> g_log;

void LogHandler(int level, const char* format, va_list args, void*) {
    char line[4096];
    vsnprintf(line, sizeof line, format, args);
    if (level <= LOG_WARNING) fprintf(stderr, "libobs: %s\n", line);
    std::lock_guard<std::mutex> hold(g_log_lock);
    g_log.emplace_back(line);
}

size_t LogLines(const std::string& part) {
    std::lock_guard<std::mutex> hold(g_log_lock);
    size_t n = 0;
    for (const std::string& line : g_log) n += line.find(part) != std::string::npos;
    return n;
}

// --- settings ------------------------------------------------------------------------------------

const char* const KERNEL_KEYS[9] = {"kernel00", "kernel01", "kernel02", "kernel10", "kernel11", "kernel12", "kernel20", "kernel21", "kernel22"};

void SetWant(obs_data_t* d, const Want& w) {
    obs_data_set_int(d, "preset", w.preset);
    for (int i = 0; i < 9; ++i) obs_data_set_int(d, KERNEL_KEYS[i], w.kernel[size_t(i)]);
    obs_data_set_int(d, "divisor", w.divisor);
    obs_data_set_bool(d, "y", w.y);
    obs_data_set_bool(d, "chroma", w.chroma);
    obs_data_set_bool(d, "vector", w.vector);
    obs_data_set_double(d, "amount", w.amount);
}

std::string Describe(const Want& w) {
    std::string s = "preset " + std::to_string(w.preset) + ", kernel";
    for (int32_t k : w.kernel) s += " " + std::to_string(k);
    return s + ", divisor " + std::to_string(w.divisor) + (w.y ? ", y" : "") + (w.chroma ? ", chroma" : "") +
           (w.vector ? ", vector" : ", integer") + ", amount " + std::to_string(w.amount);
}

uint32_t g_seed;
std::mt19937 g_rng;

int32_t Uniform(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(g_rng); }

// Settings no test lists: a preset or a kernel (mostly small coefficients, now and then one at the
// range's ends), the automatic divisor or one across the whole range, each switch, and the amount
// whole or drawn. `whole_amount`: for the pairs tavrin-host, which has no amount, is held to.
Want RandomWant(bool whole_amount = false) {
    Want w;
    w.preset = Uniform(0, 2) == 0 ? Uniform(0, PRESET_COUNT - 1) : -1;
    for (int32_t& k : w.kernel) k = Uniform(0, 9) == 0 ? Uniform(COEFFICIENT_MIN, COEFFICIENT_MAX) : Uniform(-6, 9);
    const int32_t d = Uniform(0, 3);
    w.divisor = d == 0 ? 0 : d == 1 ? Uniform(1, 20) : Uniform(1, TRACK_MAX[TRACK_DIVISOR]);
    w.y = Uniform(0, 4) != 0;
    w.chroma = Uniform(0, 4) != 0;
    w.vector = Uniform(0, 1) != 0;
    w.amount = whole_amount || Uniform(0, 1) ? 1.0 : Uniform(0, 1000) / 1000.0;
    return w;
}

// --- what a pair must be --------------------------------------------------------------------------

// tavrin.so, loaded by path as a frei0r host loads it.
class Frei0r {
public:
    Frei0r() {
        handle_ = dlopen(Env("TAVRIN_FREI0R_SO").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) ADD_FAILURE() << dlerror();
    }
    ~Frei0r() {
        if (handle_) dlclose(handle_);
    }
    std::vector<uint8_t> Filter(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, const Want& want) {
        auto construct = Fn<f0r_instance_t (*)(unsigned, unsigned)>("f0r_construct");
        auto destruct = Fn<void (*)(f0r_instance_t)>("f0r_destruct");
        auto set = Fn<void (*)(f0r_instance_t, f0r_param_t, int)>("f0r_set_param_value");
        auto update = Fn<void (*)(f0r_instance_t, double, const uint32_t*, uint32_t*)>("f0r_update");
        f0r_instance_t in = construct(w, h);
        std::string kernel;
        for (int32_t k : want.kernel) kernel += (kernel.empty() ? "" : " ") + std::to_string(k);
        const std::string texts[4] = {want.preset < 0 ? "" : std::to_string(want.preset), kernel,
                                      want.divisor == 0 ? "auto" : std::to_string(want.divisor), "1"};
        const int text_index[4] = {0, 1, 2, 6};
        for (int i = 0; i < 4; ++i) {
            const char* p = texts[i].c_str();
            set(in, &p, text_index[i]);
        }
        double numbers[4] = {want.y ? 1.0 : 0.0, want.chroma ? 1.0 : 0.0, want.vector ? 1.0 : 0.0, want.amount};
        const int number_index[4] = {3, 4, 5, 7};
        for (int i = 0; i < 4; ++i) set(in, &numbers[i], number_index[i]);
        std::vector<uint32_t> src(size_t(w) * h), out(src.size());
        memcpy(src.data(), rgba.data(), rgba.size());
        update(in, 0, src.data(), out.data());
        destruct(in);
        std::vector<uint8_t> bytes(rgba.size());
        memcpy(bytes.data(), out.data(), bytes.size());
        return bytes;
    }

private:
    template <typename F>
    F Fn(const char* name) {
        return reinterpret_cast<F>(dlsym(handle_, name));
    }
    void* handle_ = nullptr;
};

Frei0r* g_frei0r;

// Packed RGB: where R, G and B sit in a pixel, and its bytes.
struct RgbPlaces {
    video_format format;
    int bytes, r, g, b;
};
constexpr RgbPlaces RGB_PLACES[] = {{VIDEO_FORMAT_RGBA, 4, 0, 1, 2}, {VIDEO_FORMAT_BGRA, 4, 2, 1, 0}, {VIDEO_FORMAT_BGRX, 4, 2, 1, 0}, {VIDEO_FORMAT_BGR3, 3, 2, 1, 0}};

// YUV: the chroma block and, for Y, Cb and Cr, the plane, the first sample's byte and the bytes
// between samples.
struct YuvPlaces {
    video_format format;
    ChromaBlock block;
    int place[3][3];
};
constexpr YuvPlaces YUV_PLACES[] = {
    {VIDEO_FORMAT_I420, CHROMA_420, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}}, {VIDEO_FORMAT_I40A, CHROMA_420, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}},
    {VIDEO_FORMAT_NV12, CHROMA_420, {{0, 0, 1}, {1, 0, 2}, {1, 1, 2}}}, {VIDEO_FORMAT_I422, CHROMA_422, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}},
    {VIDEO_FORMAT_I42A, CHROMA_422, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}}, {VIDEO_FORMAT_YUY2, CHROMA_422, {{0, 0, 2}, {0, 1, 4}, {0, 3, 4}}},
    {VIDEO_FORMAT_UYVY, CHROMA_422, {{0, 1, 2}, {0, 0, 4}, {0, 2, 4}}}, {VIDEO_FORMAT_YVYU, CHROMA_422, {{0, 0, 2}, {0, 3, 4}, {0, 1, 4}}},
    {VIDEO_FORMAT_I444, CHROMA_444, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}}, {VIDEO_FORMAT_YUVA, CHROMA_444, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}},
};

template <typename T, size_t N>
const T* Find(const T (&rows)[N], video_format f) {
    for (const T& row : rows)
        if (row.format == f) return &row;
    return nullptr;
}

YuvPlanes PlanesOf(Frame& f, const YuvPlaces& p) {
    YuvPlane planes[3];
    for (int c = 0; c < 3; ++c)
        planes[c] = YuvPlane{f.planes[p.place[c][0]].data() + p.place[c][1], ptrdiff_t(f.linesize[p.place[c][0]]), p.place[c][2]};
    return YuvPlanes{planes[0], planes[1], planes[2]};
}

// What Tavrin must make of `in` for `want`; an untaken layout comes back as it is.
Frame Expected(const Frame& in, const Want& want) {
    Frame out = in;
    const int32_t w = int32_t(in.width), h = int32_t(in.height);
    if (const RgbPlaces* p = Find(RGB_PLACES, in.format)) {
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* s = &in.planes[0][size_t(y) * in.linesize[0] + size_t(x) * p->bytes];
                uint8_t* d = &rgba[(size_t(y) * w + x) * 4];
                d[0] = s[p->r], d[1] = s[p->g], d[2] = s[p->b], d[3] = p->bytes == 4 ? s[3] : 255;
            }
        const std::vector<uint8_t> filtered = g_frei0r->Filter(rgba, in.width, in.height, want);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* d = &out.planes[0][size_t(y) * in.linesize[0] + size_t(x) * p->bytes];
                const uint8_t* s = &filtered[(size_t(y) * w + x) * 4];
                d[p->r] = s[0], d[p->g] = s[1], d[p->b] = s[2];
            }
    } else if (const YuvPlaces* p = Find(YUV_PLACES, in.format)) {
        const YuvLayout layout{w, h, 8, p->block, Y4mSampleMapping(8, in.full_range)};
        Frame source = in;
        std::vector<YcPixel> values(size_t(w) * h);
        YuvToFrameRows(layout, PlanesOf(source, *p), 0, h, values.data());
        FrameToYuvRows(layout, ExpectedValues(values, w, h, want).data(), 0, h, PlanesOf(out, *p));
    }
    return out;
}

// Each pair as one of `wants` made it, in their order: once a pair shows the k-th, no later one
// shows an earlier. The index of the last shown, or -1 with a failure.
int CheckPairs(const std::vector<Pair>& pairs, const std::vector<Want>& wants, int first = 0) {
    int k = first;
    for (size_t i = 0; i < pairs.size(); ++i) {
        int at = k;
        while (at < int(wants.size()) && !(Expected(pairs[i].before, wants[size_t(at)]) == pairs[i].after)) ++at;
        if (at == int(wants.size())) {
            ADD_FAILURE() << "pair " << i << " (" << get_video_format_name(pairs[i].before.format) << " " << pairs[i].before.width
                          << "x" << pairs[i].before.height << ") is none of the settings from " << Describe(wants[size_t(k)]);
            return -1;
        }
        k = at;
    }
    return k;
}

// The first byte where two pictures differ, or -1.
long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return long(i);
    return -1;
}

// --- the Y4M pairs for tavrin-host -----------------------------------------------------------

// Appends `f`'s Y, Cb and Cr as 8-bit planes (NV12's chroma apart).
void WriteY4mFrame(std::ofstream& out, Frame f) {
    const YuvPlaces& p = *Find(YUV_PLACES, f.format);
    const YuvPlanes planes = PlanesOf(f, p);
    const int32_t cw = (int32_t(f.width) + p.block.width - 1) / p.block.width, ch = (int32_t(f.height) + p.block.height - 1) / p.block.height;
    out << "FRAME\n";
    const YuvPlane* each[3] = {&planes.y, &planes.cb, &planes.cr};
    for (int c = 0; c < 3; ++c) {
        const int32_t pw = c ? cw : int32_t(f.width), ph = c ? ch : int32_t(f.height);
        for (int32_t y = 0; y < ph; ++y)
            for (int32_t x = 0; x < pw; ++x) out.put(char(each[c]->data[y * each[c]->stride + x * each[c]->pitch]));
    }
}

// NAME.in.y4m and NAME.after.y4m of the pairs, and NAME.options: tavrin-host apply's options.
void WriteHostCase(const std::string& name, const std::vector<Pair>& pairs, const Want& want) {
    const std::string dir = Env("TAVRIN_OBS_HOST_CASES");
    const Frame& first = pairs.at(0).before;
    const char* chroma = Find(YUV_PLACES, first.format)->block.height == 2 ? "C420jpeg" : "C444";
    const std::string header = "YUV4MPEG2 W" + std::to_string(first.width) + " H" + std::to_string(first.height) + " F30:1 Ip A1:1 " + chroma +
                               (first.full_range ? " XCOLORRANGE=FULL" : " XCOLORRANGE=LIMITED") + "\n";
    std::ofstream in(dir + "/" + name + ".in.y4m", std::ios::binary), after(dir + "/" + name + ".after.y4m", std::ios::binary);
    in << header, after << header;
    for (const Pair& p : pairs) {
        if (p.before.width != first.width || p.before.height != first.height) continue;
        WriteY4mFrame(in, p.before), WriteY4mFrame(after, p.after);
    }
    std::ofstream options(dir + "/" + name + ".options");
    if (want.preset >= 0) {
        options << "--preset\n" << want.preset << "\n";
    } else {
        options << "--kernel\n";
        for (size_t i = 0; i < 9; ++i) options << (i ? "," : "") << want.kernel[i];
        options << "\n";
        if (want.divisor) options << "--divisor\n" << want.divisor << "\n--no-auto-divisor\n";
    }
    options << (want.y ? "--y\n" : "--no-y\n") << (want.chroma ? "--cbcr\n" : "--no-cbcr\n") << (want.vector ? "--sse2\n" : "--no-sse2\n");
}

// --- libobs ----------------------------------------------------------------------------------


std::string Clip(const char* name) { return Env("TAVRIN_OBS_CLIPS") + "/" + name; }

class ObsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        base_set_log_handler(LogHandler, nullptr);
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "no X display";
        obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
        obs_set_nix_platform_display(display_);
        ASSERT_TRUE(obs_startup("en-US", nullptr, nullptr));
        obs_video_info ovi = {};
        ovi.graphics_module = "libobs-opengl";
        ovi.fps_num = 30, ovi.fps_den = 1;
        ovi.base_width = ovi.output_width = CANVAS_WIDTH;
        ovi.base_height = ovi.output_height = CANVAS_HEIGHT;
        ovi.output_format = VIDEO_FORMAT_BGRA;
        ovi.gpu_conversion = true;
        ovi.colorspace = VIDEO_CS_709;
        ovi.range = VIDEO_RANGE_FULL;
        ovi.scale_type = OBS_SCALE_POINT;
        ASSERT_EQ(obs_reset_video(&ovi), OBS_VIDEO_SUCCESS);
        obs_audio_info oai = {48000, SPEAKERS_STEREO};
        ASSERT_TRUE(obs_reset_audio(&oai));
        const std::string plugins = Env("TAVRIN_OBS_PLUGINS");
        Load("/usr/lib/x86_64-linux-gnu/obs-plugins/obs-ffmpeg.so", "/usr/share/obs/obs-plugins/obs-ffmpeg");
        Load("/usr/lib/x86_64-linux-gnu/obs-plugins/image-source.so", "/usr/share/obs/obs-plugins/image-source");
        Load(plugins + "/tavrin-obs/bin/64bit/tavrin-obs.so", plugins + "/tavrin-obs/data");
        RegisterRecorder();
        RegisterHdrSource();
        g_frei0r = new Frei0r;
    }
    void TearDown() override {
        obs_set_output_source(0, nullptr);
        obs_shutdown();
        delete g_frei0r;
        XCloseDisplay(display_);
    }

private:
    static void Load(const std::string& path, const std::string& data) {
        obs_module_t* module = nullptr;
        ASSERT_EQ(obs_open_module(&module, path.c_str(), data.c_str()), MODULE_SUCCESS) << path;
        ASSERT_TRUE(obs_init_module(module)) << path;
    }
    Display* display_ = nullptr;
};

// A media source playing `clip` in a loop, shown in the scene on output channel 0, with a
// recorder on each side of a Tavrin filter.
class Played {
public:
    Played(obs_scene_t* scene, const std::string& clip, const Want& want) : slot_(int(g_recordings.size())) {
        g_recordings[slot_] = std::make_unique<Recording>();
        obs_data_t* s = obs_data_create();
        obs_data_set_bool(s, "is_local_file", true);
        obs_data_set_string(s, "local_file", clip.c_str());
        obs_data_set_bool(s, "looping", true);
        obs_data_set_bool(s, "hw_decode", false);
        source_ = obs_source_create("ffmpeg_source", ("clip " + std::to_string(slot_)).c_str(), s, nullptr);
        obs_data_release(s);
        first_ = Recorder(true);
        obs_source_filter_add(source_, first_);
        AddTavrin(want);
        item_ = obs_scene_add(scene, source_);
        obs_sceneitem_set_scale_filter(item_, OBS_SCALE_POINT);
    }
    ~Played() {
        obs_sceneitem_remove(item_);
        for (obs_source_t* f : {first_, tavrin_, last_}) {
            if (!f) continue;
            obs_source_filter_remove(source_, f);
            obs_source_release(f);
        }
        obs_source_release(source_);
    }

    Recording& recording() { return *g_recordings.at(slot_); }
    obs_source_t* source() { return source_; }

    void Set(const Want& want) {
        obs_data_t* s = obs_data_create();
        SetWant(s, want);
        obs_source_update(tavrin_, s);
        obs_data_release(s);
    }
    void Play(const std::string& clip) {
        obs_data_t* s = obs_data_create();
        obs_data_set_string(s, "local_file", clip.c_str());
        obs_source_update(source_, s);
        obs_data_release(s);
    }
    void RemoveTavrin() {
        for (obs_source_t** f : {&tavrin_, &last_}) {
            obs_source_filter_remove(source_, *f);
            obs_source_release(*f);
            *f = nullptr;
        }
    }
    void AddTavrin(const Want& want) {
        obs_data_t* s = obs_data_create();
        SetWant(s, want);
        tavrin_ = obs_source_create_private("tavrin_filter", "Tavrin", s);
        obs_data_release(s);
        obs_source_filter_add(source_, tavrin_);
        last_ = Recorder(false);
        obs_source_filter_add(source_, last_);
    }
    // Frames of a settled state: the pairs kept after `count` more pairs came.
    std::vector<Pair> Next(size_t count) {
        recording().Clear();
        EXPECT_TRUE(recording().Wait(count)) << "no frames came";
        return recording().Take();
    }

private:
    obs_source_t* Recorder(bool first) {
        obs_data_t* s = obs_data_create();
        obs_data_set_int(s, "slot", slot_);
        obs_data_set_bool(s, "first", first);
        obs_source_t* f = obs_source_create_private("tavrin_test_recorder", first ? "before" : "after", s);
        obs_data_release(s);
        return f;
    }

    int slot_;
    obs_source_t* source_ = nullptr;
    obs_source_t *first_ = nullptr, *tavrin_ = nullptr, *last_ = nullptr;
    obs_sceneitem_t* item_ = nullptr;
};

class Obs : public ::testing::Test {
protected:
    void SetUp() override {
        scene_ = obs_scene_create_private("scene");
        obs_set_output_source(0, obs_scene_get_source(scene_));
    }
    void TearDown() override {
        obs_set_output_source(0, nullptr);
        obs_scene_release(scene_);
    }
    obs_scene_t* scene_ = nullptr;
};

// --- the cases ---------------------------------------------------------------------------------

obs_property_t* Property(obs_properties_t* props, const char* id) {
    obs_property_t* p = obs_properties_get(props, id);
    EXPECT_NE(p, nullptr) << id;
    return p;
}

TEST_F(Obs, PropertiesWithNoInstanceAndTheirDefaults) {
    obs_properties_t* props = obs_get_source_properties("tavrin_filter");
    ASSERT_NE(props, nullptr);
    obs_property_t* preset = Property(props, "preset");
    ASSERT_EQ(obs_property_list_item_count(preset), size_t(PRESET_COUNT + 1));
    EXPECT_EQ(obs_property_list_item_int(preset, 0), -1);
    EXPECT_STREQ(obs_property_list_item_name(preset, 0), "None");
    EXPECT_STREQ(obs_property_list_item_name(preset, 1), "0: box blur");
    EXPECT_STREQ(obs_property_list_item_name(preset, PRESET_COUNT), (std::to_string(PRESET_COUNT - 1) + ": emboss: lower left").c_str());
    for (const char* key : KERNEL_KEYS) {
        obs_property_t* k = Property(props, key);
        EXPECT_EQ(obs_property_int_min(k), COEFFICIENT_MIN) << key;
        EXPECT_EQ(obs_property_int_max(k), COEFFICIENT_MAX) << key;
    }
    obs_property_t* divisor = Property(props, "divisor");
    EXPECT_EQ(obs_property_int_min(divisor), 0);
    EXPECT_EQ(obs_property_int_max(divisor), TRACK_MAX[TRACK_DIVISOR]);
    EXPECT_STREQ(obs_property_description(Property(props, "y")), "Apply to Y");
    EXPECT_EQ(obs_property_float_max(Property(props, "amount")), 1.0);

    // A preset fills the coefficients and the divisor, and greys them out.
    obs_data_t* data = obs_get_source_defaults("tavrin_filter");
    obs_data_set_int(data, "preset", 4);
    obs_property_modified(preset, data);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(obs_data_get_int(data, KERNEL_KEYS[i]), PRESETS[4].kernel[i]);
    EXPECT_EQ(obs_data_get_int(data, "divisor"), PRESETS[4].kernel[TRACK_DIVISOR]);
    EXPECT_FALSE(obs_property_enabled(Property(props, "kernel11")));
    obs_data_release(data);
    obs_properties_destroy(props);

    // The defaults are the frei0r parameters' (Want's defaults are written out from them).
    const Want d;
    obs_data_t* defaults = obs_get_source_defaults("tavrin_filter");
    EXPECT_EQ(obs_data_get_int(defaults, "preset"), d.preset);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(obs_data_get_int(defaults, KERNEL_KEYS[i]), d.kernel[size_t(i)]);
    EXPECT_EQ(obs_data_get_int(defaults, "divisor"), d.divisor);
    for (const char* b : {"y", "chroma", "vector"}) EXPECT_TRUE(obs_data_get_bool(defaults, b)) << b;
    EXPECT_EQ(obs_data_get_double(defaults, "amount"), d.amount);
    obs_data_release(defaults);

    // The Japanese words, from the same description.
    obs_set_locale("ja-JP");
    obs_properties_t* ja = obs_get_source_properties("tavrin_filter");
    EXPECT_STREQ(obs_property_list_item_name(obs_properties_get(ja, "preset"), 1), "0: ぼかし1");
    EXPECT_STREQ(obs_property_description(obs_properties_get(ja, "divisor")), "除数（0: 除数を自動計算）");
    obs_properties_destroy(ja);
    obs_set_locale("en-US");
}

// A picture of width x height drawn by an effect's Draw technique into a texture of its own and
// read back as RGBA rows of 4 x width bytes. Made, used and ended inside obs_enter_graphics.
class Drawing {
public:
    Drawing(uint32_t width, uint32_t height)
        : width_(width), height_(height), target_(gs_texrender_create(GS_RGBA, GS_ZS_NONE)), stage_(gs_stagesurface_create(width, height, GS_RGBA)) {}
    ~Drawing() {
        gs_stagesurface_destroy(stage_);
        gs_texrender_destroy(target_);
    }
    // A sprite of `texture` (none: of the picture's size) through `effect`, whose other parameters
    // are set; the pixels into `out` when it is given. False where nothing was drawn or read.
    bool Draw(gs_effect_t* effect, gs_texture_t* texture, std::vector<uint8_t>* out) {
        gs_texrender_reset(target_);
        if (!gs_texrender_begin(target_, width_, height_)) return false;
        gs_ortho(0.0f, float(width_), 0.0f, float(height_), -100.0f, 100.0f);
        if (texture) gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), texture);
        gs_blend_state_push();
        gs_enable_blending(false);
        while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(texture, 0, width_, height_);
        gs_blend_state_pop();
        gs_texrender_end(target_);
        gs_stage_texture(stage_, gs_texrender_get_texture(target_));
        uint8_t* data = nullptr;
        uint32_t linesize = 0;
        if (!gs_stagesurface_map(stage_, &data, &linesize)) return false;
        if (out) {
            out->resize(size_t(width_) * height_ * 4);
            for (uint32_t y = 0; y < height_; ++y) memcpy(&(*out)[size_t(y) * width_ * 4], data + size_t(y) * linesize, width_ * 4);
        }
        gs_stagesurface_unmap(stage_);
        return true;
    }

private:
    uint32_t width_, height_;
    gs_texrender_t* target_;
    gs_stagesurf_t* stage_;
};

// tavrin.effect as the module loads it.
gs_effect_t* TavrinEffect() {
    char* errors = nullptr;
    gs_effect_t* effect = gs_effect_create_from_file((Env("TAVRIN_OBS_PLUGINS") + "/tavrin-obs/data/tavrin.effect").c_str(), &errors);
    EXPECT_NE(effect, nullptr) << (errors ? errors : "");
    bfree(errors);
    return effect;
}

FrameSettings SettingsOf(const Want& want) {
    UserSettings user = DefaultSettings();
    user.preset = want.preset, user.divisor = want.divisor, user.y = want.y, user.chroma = want.chroma, user.vector = want.vector;
    for (int t = 0; t < 9; ++t) user.kernel[t] = want.kernel[size_t(t)];
    SetAmount(want.amount, user);
    return FrameSettings{SettleKernel(user), AmountWeight(user.amount)};
}

// The two rules as the effect filter computes them (tavrin_rules.effect), on the GPU OBS draws
// with, held to the reference model: for every divisor 1..2560, sums across the whole range the
// mapped values can make (+-9 x 256 x 4096), with every neighbourhood where a rule's answer turns
// (multiples of the divisor and the halves between them, ties included, and where the vector rule
// saturates); and every sum of that range for a few divisors.
const char PROBE_EFFECT[] = R"(#include "tavrin_rules.effect"
uniform float4x4 ViewProj;
uniform texture2d sums;
uniform texture2d rows;
uniform float2 size;
struct VertInOut {
	float4 pos : POSITION;
	float2 uv  : TEXCOORD0;
};
VertInOut VSDefault(VertInOut vert_in)
{
	VertInOut vert_out;
	vert_out.pos = mul(float4(vert_in.pos.xyz, 1.0), ViewProj);
	vert_out.uv  = vert_in.uv;
	return vert_out;
}
float4 PSProbe(VertInOut vert_in) : TARGET
{
	int2 at = int2(vert_in.uv * size);
	int s = int(sums.Load(int3(at, 0)).r);
	float2 row = rows.Load(int3(0, at.y, 0)).rg;
	int i = IntegerRule(s, int(row.x)) & 65535;
	int v = VectorRule(s, row.y) & 65535;
	return float4(float(i & 255), float(i >> 8), float(v & 255), float(v >> 8)) / 255.0;
}
technique Draw
{
	pass
	{
		vertex_shader = VSDefault(vert_in);
		pixel_shader  = PSProbe(vert_in);
	}
}
)";

constexpr int32_t LARGEST_SUM = 9 * 256 * 4096;
constexpr uint32_t PROBE_WIDTH = 4096;

// Runs the probe on `sums` (PROBE_WIDTH a row) with row r's divisor divisors[r]; the number of
// pixels whose rules differ from the reference model's, the first of them described in `first`.
size_t ProbeMismatches(const std::vector<float>& sums, const std::vector<int32_t>& divisors, std::string& first) {
    const uint32_t height = uint32_t(divisors.size());
    std::vector<float> rows(2 * size_t(height));
    for (uint32_t r = 0; r < height; ++r) rows[2 * r] = float(divisors[r]), rows[2 * r + 1] = float(1.0 / double(divisors[r]));
    std::vector<uint8_t> out(size_t(PROBE_WIDTH) * height * 4);
    obs_enter_graphics();
    char* errors = nullptr;
    const std::string name = Env("TAVRIN_OBS_PLUGINS") + "/tavrin-obs/data/probe.effect";
    gs_effect_t* effect = gs_effect_create(PROBE_EFFECT, name.c_str(), &errors);
    EXPECT_NE(effect, nullptr) << (errors ? errors : "");
    bfree(errors);
    const uint8_t* sum_data = reinterpret_cast<const uint8_t*>(sums.data());
    const uint8_t* row_data = reinterpret_cast<const uint8_t*>(rows.data());
    gs_texture_t* sum_texture = gs_texture_create(PROBE_WIDTH, height, GS_R32F, 1, &sum_data, 0);
    gs_texture_t* row_texture = gs_texture_create(1, height, GS_RG32F, 1, &row_data, 0);
    if (effect) {
        gs_effect_set_texture(gs_effect_get_param_by_name(effect, "sums"), sum_texture);
        gs_effect_set_texture(gs_effect_get_param_by_name(effect, "rows"), row_texture);
        vec2 size;
        vec2_set(&size, float(PROBE_WIDTH), float(height));
        gs_effect_set_vec2(gs_effect_get_param_by_name(effect, "size"), &size);
        Drawing drawing(PROBE_WIDTH, height);
        EXPECT_TRUE(drawing.Draw(effect, nullptr, &out));
    }
    gs_texture_destroy(row_texture);
    gs_texture_destroy(sum_texture);
    gs_effect_destroy(effect);
    obs_leave_graphics();
    size_t mismatches = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < PROBE_WIDTH; ++x) {
            const size_t at = size_t(y) * PROBE_WIDTH + x;
            const int32_t s = int32_t(sums[at]), d = divisors[y];
            const uint16_t integer = uint16_t(ReferenceIntegerRule(s, d)), vector = uint16_t(ReferenceVectorRule(s, d));
            const uint8_t* got = &out[4 * at];
            if ((got[0] | got[1] << 8) == integer && (got[2] | got[3] << 8) == vector) continue;
            if (!mismatches++)
                first = "sum " + std::to_string(s) + ", divisor " + std::to_string(d) + ": integer " + std::to_string(int16_t(got[0] | got[1] << 8)) +
                        " for " + std::to_string(int16_t(integer)) + ", vector " + std::to_string(int16_t(got[2] | got[3] << 8)) + " for " +
                        std::to_string(int16_t(vector));
        }
    return mismatches;
}

TEST(ObsProbe, BothRulesOnTheGpuForEveryDivisor) {
    constexpr int32_t PASSES = 8, GROUPS = int32_t(PROBE_WIDTH) / 8;
    std::vector<int32_t> divisors(TRACK_MAX[TRACK_DIVISOR]);
    for (size_t i = 0; i < divisors.size(); ++i) divisors[i] = int32_t(i) + 1;
    for (int32_t pass = 0; pass < PASSES; ++pass) {
        std::vector<float> sums(PROBE_WIDTH * divisors.size());
        for (size_t row = 0; row < divisors.size(); ++row) {
            const int64_t d = divisors[row], h = d / 2, lo = -(LARGEST_SUM / d) - 1, hi = LARGEST_SUM / d + 1;
            for (int32_t g = 0; g < GROUPS; ++g) {
                const int64_t j = int64_t(pass) * GROUPS + g, m = lo + (hi - lo) * j / (int64_t(PASSES) * GROUPS - 1);
                const int64_t near[8] = {m * d, m * d + 1, m * d - 1, m * d + h, m * d + h + 1, m * d + h - 1, m * d - h, m * d + d - 1};
                // The first pass's first groups: the ends of the range, and where the vector rule saturates.
                const int64_t ends[16] = {LARGEST_SUM, -LARGEST_SUM, 0, 1, -1, LARGEST_SUM - 1, 1 - LARGEST_SUM, d,
                                          32767 * d + h, 32767 * d + h + 1, -32768 * d - h, -32768 * d - h - 1, 32767 * d, -32768 * d, 65536 * d, -65536 * d};
                for (int32_t k = 0; k < 8; ++k) {
                    const int64_t s = pass == 0 && g < 2 ? ends[8 * g + k] : near[k];
                    sums[row * PROBE_WIDTH + size_t(8 * g + k)] = float(std::clamp<int64_t>(s, -LARGEST_SUM, LARGEST_SUM));
                }
            }
        }
        std::string first;
        EXPECT_EQ(ProbeMismatches(sums, divisors, first), 0u) << "pass " << pass << ", first: " << first;
    }
    // Every sum of the range for a few divisors, one to a render.
    for (int32_t d : {1, 3, 16, 255, 2560}) {
        const uint32_t height = (2 * LARGEST_SUM + 1 + PROBE_WIDTH - 1) / PROBE_WIDTH;
        std::vector<float> sums(size_t(PROBE_WIDTH) * height);
        for (size_t i = 0; i < sums.size(); ++i) sums[i] = float(std::min<int64_t>(int64_t(i) - LARGEST_SUM, LARGEST_SUM));
        std::string first;
        EXPECT_EQ(ProbeMismatches(sums, std::vector<int32_t>(height, d), first), 0u) << "every sum, divisor " << d << ", first: " << first;
    }
}

// The shader as the module draws with it, on a picture that holds every 8-bit colour (4096 x 4096,
// alpha varying too), for drawn settings with both rules: the same bits as tavrin.so.
TEST(ObsProbe, TheShaderOnEveryColour) {
    constexpr uint32_t SIDE = 4096;
    std::vector<uint8_t> rgba(size_t(SIDE) * SIDE * 4);
    for (uint32_t i = 0; i < SIDE * SIDE; ++i) {
        rgba[4 * size_t(i)] = uint8_t(i), rgba[4 * size_t(i) + 1] = uint8_t(i >> 8), rgba[4 * size_t(i) + 2] = uint8_t(i >> 16);
        rgba[4 * size_t(i) + 3] = uint8_t(i * 7);
    }
    std::vector<Want> wants = {RandomWant(), RandomWant()};
    wants[0].vector = true, wants[1].vector = false;
    for (Want& w : wants) w.y = true;
    for (const Want& want : wants) {
        SCOPED_TRACE(Describe(want));
        std::vector<uint8_t> drawn;
        obs_enter_graphics();
        gs_effect_t* effect = TavrinEffect();
        const uint8_t* data = rgba.data();
        gs_texture_t* picture = gs_texture_create(SIDE, SIDE, GS_RGBA, 1, &data, 0);
        if (effect) {
            SetRuleParameters(effect, SettingsOf(want), SIDE, SIDE);
            Drawing drawing(SIDE, SIDE);
            EXPECT_TRUE(drawing.Draw(effect, picture, &drawn));
        }
        gs_texture_destroy(picture);
        gs_effect_destroy(effect);
        obs_leave_graphics();
        const std::vector<uint8_t> expected = g_frei0r->Filter(rgba, SIDE, SIDE, want);
        const long at = FirstDifference(drawn, expected);
        EXPECT_EQ(at, -1) << "pixel " << at / 4 << ": drawn " << (at >= 0 ? int(drawn[size_t(at)]) : 0) << " for "
                          << (at >= 0 ? int(expected[size_t(at)]) : 0);
        EXPECT_NE(FirstDifference(drawn, rgba), -1);
    }
}

// make bench's figure of the GPU filter on llvmpipe (TAVRIN_OBS_BENCH=REPEATS; skipped otherwise):
// a 1920x1080 texture drawn through tavrin.effect into a texture and read back, beside the same
// texture drawn through OBS's own default effect, the copy the GPU does anyway. Prints rows as the
// bench harnesses do: obs, variant, width, height, threads (0: the GPU's), median, p25, p75.
TEST(ObsBench, TheGpuFilterOnLlvmpipe) {
    const char* repeats_text = getenv("TAVRIN_OBS_BENCH");
    if (!repeats_text || !*repeats_text) GTEST_SKIP() << "TAVRIN_OBS_BENCH is not set";
    const int repeats = atoi(repeats_text);
    constexpr uint32_t W = 1920, H = 1080;
    std::vector<uint8_t> pixels(size_t(W) * H * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 2654435761u >> 24);
    obs_enter_graphics();
    gs_effect_t* tavrin = TavrinEffect();
    ASSERT_NE(tavrin, nullptr);
    const uint8_t* data = pixels.data();
    gs_texture_t* source = gs_texture_create(W, H, GS_RGBA, 1, &data, 0);
    // The weighted blur, the vector rule, both groups, the whole amount.
    Want blur;
    blur.kernel = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    SetRuleParameters(tavrin, SettingsOf(blur), W, H);
    gs_effect_t* plain = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    std::vector<double> times[2];
    {
        Drawing drawing(W, H);
        auto draw = [&](gs_effect_t* effect) {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_TRUE(drawing.Draw(effect, source, nullptr));
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        };
        draw(tavrin), draw(plain);
        for (int r = 0; r < repeats; ++r)
            for (int k = 0; k < 2; ++k) {
                const int which = (k + r) % 2;
                times[which].push_back(draw(which ? plain : tavrin));
            }
    }
    gs_texture_destroy(source);
    gs_effect_destroy(tavrin);
    obs_leave_graphics();
    const char* names[2] = {"GPU filter on llvmpipe", "copy on llvmpipe"};
    for (int which = 0; which < 2; ++which) {
        std::vector<double>& t = times[which];
        std::sort(t.begin(), t.end());
        printf("obs\t%s\t%u\t%u\t0\t%.3f\t%.3f\t%.3f\n", names[which], W, H, t[t.size() / 2], t[t.size() / 4], t[3 * t.size() / 4]);
    }
}

// Each clip, the layout its frames come in, and whether tavrin-host takes its pairs as Y4M.
struct ClipCase {
    const char* clip;
    video_format format;
    bool to_host;
};
const ClipCase CLIPS[] = {
    {"rgb.png", VIDEO_FORMAT_BGRA, false},      {"rgba.png", VIDEO_FORMAT_RGBA, false},
    {"yuv420p.mkv", VIDEO_FORMAT_I420, true},   {"yuv420p-full.mkv", VIDEO_FORMAT_I420, true},
    {"yuv444p.mkv", VIDEO_FORMAT_I444, true},   {"nv12.nut", VIDEO_FORMAT_NV12, true},
    {"yuva420p.mkv", VIDEO_FORMAT_I40A, false}, {"yuv422p.mkv", VIDEO_FORMAT_I422, false},
    {"yuyv422.nut", VIDEO_FORMAT_YUY2, false},  {"uyvy422.nut", VIDEO_FORMAT_UYVY, false},
    {"bgr0.nut", VIDEO_FORMAT_BGRX, false},
};

TEST_F(Obs, EveryLayoutEqualsItsReference) {
    for (const ClipCase& c : CLIPS) {
        Want want = RandomWant(c.to_host);
        want.y = true;  // so that every frame changes
        want.amount = std::max(want.amount, 0.5);
        SCOPED_TRACE(std::string(c.clip) + ", " + Describe(want));
        Played played(scene_, Clip(c.clip), want);
        const std::vector<Pair> pairs = played.Next(4);
        ASSERT_FALSE(pairs.empty());
        EXPECT_EQ(pairs[0].before.format, c.format) << get_video_format_name(pairs[0].before.format);
        EXPECT_EQ(CheckPairs(pairs, {want}), 0);
        EXPECT_FALSE(pairs[0].before == pairs[0].after);
        if (c.format == VIDEO_FORMAT_I420) {
            EXPECT_EQ(pairs[0].before.full_range, strstr(c.clip, "full") != nullptr);
        }
        if (c.to_host) WriteHostCase(std::string(c.clip).substr(0, std::string(c.clip).find('.')), pairs, want);
    }
}

// Every layout the filter takes, handed to it as OBS would (rows padded past their pixels or not, an
// odd size): those no clip brings here too (BGR3 comes from cameras; I42A, YUVA and YVYU from other
// decoders).
TEST(ObsFrames, EveryTakenLayoutByHand) {
    std::vector<video_format> formats;
    for (const RgbPlaces& p : RGB_PLACES) formats.push_back(p.format);
    for (const YuvPlaces& p : YUV_PLACES) formats.push_back(p.format);
    ObsFrames frames(3);
    for (video_format format : formats) {
        for (bool full_range : {false, true}) {
            const Want want = RandomWant();
            SCOPED_TRACE(std::string(get_video_format_name(format)) + ", " + Describe(want));
            Frame in;
            in.format = format, in.width = 23, in.height = 9, in.full_range = full_range;
            const RgbPlaces* rgb = Find(RGB_PLACES, format);
            const YuvPlaces* yuv = Find(YUV_PLACES, format);
            int planes = 1;
            if (yuv)
                for (const auto& place : yuv->place) planes = std::max(planes, place[0] + 1);
            if (format == VIDEO_FORMAT_I40A || format == VIDEO_FORMAT_I42A || format == VIDEO_FORMAT_YUVA) planes = 4;
            const uint32_t chroma_width = yuv ? (in.width + uint32_t(yuv->block.width) - 1) / uint32_t(yuv->block.width) : 0;
            for (int i = 0; i < planes; ++i) {
                // The bytes from a row's first sample to its last, of every channel the plane holds.
                uint32_t bytes = rgb ? in.width * uint32_t(rgb->bytes) : in.width;  // an alpha plane: the width
                if (yuv)
                    for (int c = 0; c < 3; ++c)
                        if (yuv->place[c][0] == i)
                            bytes = std::max(bytes, yuv->place[c][1] + ((c ? chroma_width : in.width) - 1) * yuv->place[c][2] + 1);
                in.linesize[i] = bytes + (full_range ? 5 : 0);  // rows padded, and not
                const uint32_t rows = (i == 1 || i == 2) && HalfHeightChroma(format) ? (in.height + 1) / 2 : in.height;
                in.planes[i].resize(size_t(rows) * in.linesize[i]);
                for (uint8_t& b : in.planes[i]) b = uint8_t(g_rng());
            }
            Frame out = in;
            uint8_t* data[MAX_AV_PLANES] = {};
            for (int i = 0; i < planes; ++i) data[i] = out.planes[i].data();
            UserSettings user = DefaultSettings();
            user.preset = want.preset, user.divisor = want.divisor, user.y = want.y, user.chroma = want.chroma, user.vector = want.vector;
            for (int t = 0; t < 9; ++t) user.kernel[t] = want.kernel[size_t(t)];
            SetAmount(want.amount, user);
            const FrameSettings settings{SettleKernel(user), AmountWeight(user.amount)};
            ASSERT_EQ(frames.Filter(settings, ObsFrame{data, out.linesize, in.width, in.height, format, full_range}), FrameOutcome::Filtered);
            EXPECT_TRUE(out == Expected(in, want));
        }
    }
    uint8_t* none[MAX_AV_PLANES] = {};
    const uint32_t lines[MAX_AV_PLANES] = {};
    EXPECT_EQ(frames.Filter(FrameSettings{}, ObsFrame{none, lines, 4, 4, VIDEO_FORMAT_P010, false}), FrameOutcome::NotTaken);
    // A frame whose rows are too short for its width, or whose plane is missing, is left alone:
    // the filter would read and write past its rows.
    std::vector<uint8_t> bytes(4096, 7);
    uint8_t* three[MAX_AV_PLANES] = {bytes.data(), bytes.data() + 1024, bytes.data() + 2048};
    struct Short {
        video_format format;
        uint32_t linesize[3];
    };
    for (const Short& c : {Short{VIDEO_FORMAT_BGRA, {4 * 9 - 1}}, Short{VIDEO_FORMAT_BGR3, {3 * 9 - 1}}, Short{VIDEO_FORMAT_YUY2, {4 * 5 - 1}},
                           Short{VIDEO_FORMAT_UYVY, {4 * 5 - 2}}, Short{VIDEO_FORMAT_NV12, {9, 2 * 5 - 1}}, Short{VIDEO_FORMAT_I420, {9, 5, 4}},
                           Short{VIDEO_FORMAT_I444, {9, 9, 0}}}) {
        const std::vector<uint8_t> before = bytes;
        EXPECT_EQ(frames.Filter(FrameSettings{}, ObsFrame{three, c.linesize, 9, 4, c.format, false}), FrameOutcome::Malformed)
            << get_video_format_name(c.format);
        EXPECT_TRUE(bytes == before);
    }
    uint8_t* missing[MAX_AV_PLANES] = {bytes.data()};
    const uint32_t i420[MAX_AV_PLANES] = {9, 5, 5};
    EXPECT_EQ(frames.Filter(FrameSettings{}, ObsFrame{missing, i420, 9, 4, VIDEO_FORMAT_I420, false}), FrameOutcome::Malformed);
}

// The composite OBS makes of the canvas, read back as BGRA, and how many frames came.
std::mutex g_raw_lock;
std::condition_variable g_raw_came;
std::vector<uint8_t> g_raw;
size_t g_raw_frames = 0;
void RawFrame(void*, video_data* frame) {
    std::lock_guard<std::mutex> hold(g_raw_lock);
    g_raw.resize(size_t(CANVAS_WIDTH) * CANVAS_HEIGHT * 4);
    for (uint32_t y = 0; y < CANVAS_HEIGHT; ++y) memcpy(&g_raw[y * CANVAS_WIDTH * 4], frame->data[0] + y * frame->linesize[0], CANVAS_WIDTH * 4);
    ++g_raw_frames;
    g_raw_came.notify_all();
}

// The canvas after `count` more frames were composited: new settings show on the next video tick,
// and the composite comes out a few frames after it is drawn.
std::vector<uint8_t> NextComposite(size_t count) {
    std::unique_lock<std::mutex> hold(g_raw_lock);
    const size_t until = g_raw_frames + count;
    EXPECT_TRUE(g_raw_came.wait_for(hold, std::chrono::seconds(60), [&] { return g_raw_frames >= until; })) << "no frames composited";
    return g_raw;
}

struct RawCapture {
    RawCapture() {
        const video_scale_info bgra{VIDEO_FORMAT_BGRA, CANVAS_WIDTH, CANVAS_HEIGHT, VIDEO_RANGE_FULL, VIDEO_CS_709};
        obs_add_raw_video_callback(&bgra, RawFrame, nullptr);
    }
    ~RawCapture() { obs_remove_raw_video_callback(RawFrame, nullptr); }
};

TEST_F(Obs, TheCompositeShowsTheFilteredPicture) {
    Want want = RandomWant();
    want.preset = 7, want.y = true, want.amount = 1;
    Played played(scene_, Clip("rgb.png"), want);
    const std::vector<Pair> pairs = played.Next(2);
    ASSERT_EQ(CheckPairs(pairs, {want}), 0);
    RawCapture capture;
    played.Next(3);
    const std::vector<uint8_t> composite = NextComposite(6);
    const std::vector<uint8_t>& after = pairs.back().after.planes[0];
    ASSERT_EQ(composite.size(), after.size());
    EXPECT_EQ(FirstDifference(composite, after), -1);
    EXPECT_FALSE(pairs.back().before.planes[0] == after);
}

// The image source's picture as the effect filter must draw it: tavrin.so on its pixels, as BGRA.
std::vector<uint8_t> EffectExpected(const Want& want) {
    std::ifstream in(Clip("rgb.rgba"), std::ios::binary);
    std::vector<uint8_t> rgba((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rgba.size(), size_t(CANVAS_WIDTH) * CANVAS_HEIGHT * 4);
    std::vector<uint8_t> bgra = g_frei0r->Filter(rgba, CANVAS_WIDTH, CANVAS_HEIGHT, want);
    for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    return bgra;
}

// An image source, which OBS draws as a texture, through the effect filter: the canvas is
// tavrin.so's picture, for settings changed while it is drawn, both rules among them.
TEST_F(Obs, TheEffectFilterDrawsWhatTavrinSoMakes) {
    obs_data_t* s = obs_data_create();
    obs_data_set_string(s, "file", Clip("rgb.png").c_str());
    obs_source_t* image = obs_source_create("image_source", "picture", s, nullptr);
    obs_data_release(s);
    std::vector<Want> wants = {RandomWant(), RandomWant(), RandomWant(), RandomWant()};
    wants[0].vector = true, wants[1].vector = false;
    wants[0].y = true, wants[0].amount = 1;  // a picture that must change
    obs_data_t* settings = obs_data_create();
    SetWant(settings, wants[0]);
    obs_source_t* filter = obs_source_create_private("tavrin_effect_filter", "Tavrin (GPU)", settings);
    obs_data_release(settings);
    obs_source_filter_add(image, filter);
    obs_sceneitem_t* item = obs_scene_add(scene_, image);
    {
        RawCapture capture;
        for (const Want& want : wants) {
            SCOPED_TRACE(Describe(want));
            obs_data_t* d = obs_data_create();
            SetWant(d, want);
            obs_source_update(filter, d);
            obs_data_release(d);
            const std::vector<uint8_t> composite = NextComposite(6);
            EXPECT_EQ(FirstDifference(composite, EffectExpected(want)), -1);
            if (&want == &wants[0]) {
                EXPECT_NE(FirstDifference(composite, EffectExpected(Want())), -1);
            }
        }
    }
    obs_sceneitem_remove(item);
    obs_source_filter_remove(image, filter);
    obs_source_release(filter);
    obs_source_release(image);
}

// A texture of more than 8 bits a channel passes the effect filter as it is, with one line.
TEST_F(Obs, AnHdrTexturePassesTheEffectFilterWithOneLine) {
    obs_source_t* hdr = obs_source_create("tavrin_test_hdr", "hdr", nullptr, nullptr);
    obs_sceneitem_t* item = obs_scene_add(scene_, hdr);
    RawCapture capture;
    const std::vector<uint8_t> unfiltered = NextComposite(6);
    ASSERT_NE(FirstDifference(unfiltered, std::vector<uint8_t>(unfiltered.size())), -1) << "the source drew nothing";
    obs_data_t* settings = obs_data_create();
    Want want = RandomWant();
    want.y = true, want.amount = 1;
    SetWant(settings, want);
    obs_source_t* filter = obs_source_create_private("tavrin_effect_filter", "Tavrin (GPU)", settings);
    obs_data_release(settings);
    obs_source_filter_add(hdr, filter);
    EXPECT_EQ(FirstDifference(NextComposite(6), unfiltered), -1);
    EXPECT_EQ(FirstDifference(NextComposite(6), unfiltered), -1);
    EXPECT_EQ(LogLines("a texture of more than 8 bits a channel (or HDR) passes through unfiltered"), 1u);
    obs_source_filter_remove(hdr, filter);
    obs_source_release(filter);
    obs_sceneitem_remove(item);
    obs_source_release(hdr);
}

TEST_F(Obs, SettingsChangedWhileFramesFlow) {
    std::vector<Want> wants = {RandomWant(), RandomWant(), RandomWant(), RandomWant()};
    for (Want& w : wants) w.y = true, w.amount = std::max(w.amount, 0.5);  // each its own frames
    Played played(scene_, Clip("yuv420p.mkv"), wants[0]);
    played.Next(1);
    played.recording().Clear();
    for (size_t k = 1; k < wants.size(); ++k) {
        ASSERT_TRUE(played.recording().Wait(2, true));
        played.Set(wants[k]);
    }
    // OBS applies a video filter's new settings on its next video tick, while the media source may
    // have handed over the frames ahead of it: a second of frames for the last ones to show.
    ASSERT_TRUE(played.recording().Wait(played.recording().Count() + 30));
    EXPECT_EQ(CheckPairs(played.recording().Take(), wants), int(wants.size()) - 1);
}

TEST_F(Obs, ASourceResizedWhilePlaying) {
    const Want want = RandomWant();
    Played played(scene_, Clip("yuv420p.mkv"), want);
    played.Next(2);
    played.Play(Clip("yuv420p-small.mkv"));
    std::vector<Pair> pairs;
    for (int tries = 0; tries < 40 && (pairs.empty() || pairs.back().before.width == pairs.front().before.width); ++tries) {
        std::vector<Pair> more = played.Next(2);
        pairs.insert(pairs.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    ASSERT_FALSE(pairs.empty());
    EXPECT_EQ(pairs.back().before.width, 37u);
    EXPECT_EQ(CheckPairs(pairs, {want}), 0);
}

TEST_F(Obs, TheFilterRemovedAndAddedWhileFramesFlow) {
    const Want first = RandomWant(), second = RandomWant();
    Played played(scene_, Clip("nv12.nut"), first);
    EXPECT_EQ(CheckPairs(played.Next(2), {first}), 0);
    played.RemoveTavrin();
    ASSERT_TRUE(played.recording().Wait(3, true));
    played.AddTavrin(second);
    EXPECT_EQ(CheckPairs(played.Next(3), {second}), 0);
}

TEST_F(Obs, SeveralSourcesAtOnce) {
    const char* clips[] = {"yuv420p.mkv", "rgba.png", "yuv444p.mkv", "yuyv422.nut"};
    std::vector<std::unique_ptr<Played>> played;
    std::vector<Want> wants;
    for (const char* clip : clips) {
        wants.push_back(RandomWant());
        played.push_back(std::make_unique<Played>(scene_, Clip(clip), wants.back()));
    }
    for (auto& p : played) p->recording().Clear();
    for (size_t i = 0; i < played.size(); ++i) {
        ASSERT_TRUE(played[i]->recording().Wait(4)) << clips[i];
        EXPECT_EQ(CheckPairs(played[i]->recording().Take(), {wants[i]}), 0) << clips[i];
    }
}

// What a hand-edited or damaged scene collection holds: each value the parameter refuses takes its
// default, with a line in the log.
TEST_F(Obs, ARefusedValueTakesItsDefault) {
    Want saved = RandomWant();
    saved.preset = 99;
    saved.divisor = 9999;
    saved.kernel[4] = 300;
    saved.amount = 7;
    Want used = saved;
    used.preset = -1, used.divisor = 0, used.kernel = Want().kernel, used.amount = 1;
    Played played(scene_, Clip("yuv444p.mkv"), saved);
    EXPECT_EQ(CheckPairs(played.Next(3), {used}), 0);
    EXPECT_GE(LogLines("tavrin: preset: \"99\""), 1u);
    EXPECT_GE(LogLines("tavrin: divisor: \"9999\""), 1u);
    EXPECT_GE(LogLines("tavrin: amount: 7"), 1u);
}

// A source saved and loaded again, as a scene collection keeps it, filters as it did.
TEST_F(Obs, ASavedSourceReloadsTheSame) {
    const Want want = RandomWant();
    std::string json;
    {
        Played played(scene_, Clip("rgba.png"), want);
        EXPECT_EQ(CheckPairs(played.Next(2), {want}), 0);
        obs_data_t* saved = obs_save_source(played.source());
        json = obs_data_get_json(saved);
        obs_data_release(saved);
    }
    obs_data_t* data = obs_data_create_from_json(json.c_str());
    obs_data_array_t* filters = obs_data_get_array(data, "filters");
    EXPECT_EQ(obs_data_array_count(filters), 3u);
    obs_data_array_release(filters);
    obs_source_t* loaded = obs_load_source(data);
    obs_data_release(data);
    ASSERT_NE(loaded, nullptr);
    obs_sceneitem_t* item = obs_scene_add(scene_, loaded);
    // The recorders came back with their slot: the same recording.
    Recording& recording = *g_recordings.rbegin()->second;
    recording.Clear();
    ASSERT_TRUE(recording.Wait(2));
    EXPECT_EQ(CheckPairs(recording.Take(), {want}), 0);
    obs_sceneitem_remove(item);
    obs_source_release(loaded);
}

// A layout the filter does not take passes through unchanged, with one line in the log.
TEST_F(Obs, AnUntakenLayoutPassesThroughWithOneLine) {
    Played played(scene_, Clip("yuv420p10.mkv"), RandomWant());
    const std::vector<Pair> pairs = played.Next(4);
    ASSERT_FALSE(pairs.empty());
    EXPECT_EQ(pairs[0].before.format, VIDEO_FORMAT_I010);
    for (const Pair& p : pairs) EXPECT_TRUE(p.before == p.after);
    EXPECT_EQ(LogLines("I010 frames pass through unfiltered"), 1u);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* seed = getenv("TAVRIN_OBS_SEED");
    g_seed = seed && *seed ? uint32_t(strtoul(seed, nullptr, 10)) : uint32_t(std::random_device{}());
    g_rng.seed(g_seed);
    printf("obs_test: settings from seed %u (TAVRIN_OBS_SEED=%u repeats them)\n", g_seed, g_seed);
    ::testing::AddGlobalTestEnvironment(new ObsEnvironment);
    return RUN_ALL_TESTS();
}
