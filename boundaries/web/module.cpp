// The playground's module: the browser's (and Node's) side of the boundary. It plays host to the
// core as the editor does: one live record built from the control arrays, controls moved the
// editor's way (write the value, then tell OnSettingsChanged which one moved), frames through
// ProcessFrame. Pictures are decoded, mapped and encoded by picture/, settings parsed by
// parameters/ and command-line options by options/, the code tavrin-host and tavrin.so use.
// JavaScript only moves controls, formats the values read back here, and shows pixels.
//
// Every entry is a plain C function; texts come back as UTF-8 in a buffer that stays valid until
// the next call of the same entry.
#include <emscripten/emscripten.h>
#include <stb_image.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "shared/host_error.h"
#include "core/amount.h"
#include "boundaries/editor/process_frame.h"
#include "core/frame.h"
#include "core/rgb_yc.h"
#include "shared/control_options.h"
#include "pipeline/parameters.h"
#include "shared/picture.h"
#if defined(__EMSCRIPTEN_PTHREADS__)
#include "shared/threads.h"
#include "shared/worker_pool.h"
#endif
#include "shared/controls.h"
#include "boundaries/editor/settings_handler.h"

// The browser converts code page 932 itself, as Windows does for tavrin-host.
EM_JS(char*, Cp932ToUtf8Js, (const char* text), {
    let end = text;
    while (HEAPU8[end]) ++end;
    // A copy: the decoder takes no view of the threaded build's shared memory.
    const utf8 = new TextDecoder("shift_jis").decode(HEAPU8.slice(text, end));
    const size = lengthBytesUTF8(utf8) + 1;
    const out = _malloc(size);
    stringToUTF8(utf8, out, size);
    return out;
});

namespace {

std::string Cp932ToUtf8(const char* text) {
    if (!text) return std::string();
    char* utf8 = Cp932ToUtf8Js(text);
    std::string s(utf8);
    free(utf8);
    return s;
}

}  // namespace

#if defined(__EMSCRIPTEN_PTHREADS__)
// The pool's questions of the system: a browser says only how many processors there are, and
// names no threads.
int32_t AffinityProcessorCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int32_t(n) : 1;
}

void NameThread(std::thread&, const char*) {}
#endif

// The caption seam of the settings handler: the playground's one window.
namespace {
std::string g_caption;
}
void SetWindowCaption(void*, const char* caption) { g_caption = caption; }

namespace {

// The largest picture the playground takes: 8K UHD (7680x4320) fits. A picture costs about 23
// bytes a pixel here (as decoded, its RGBA, the frame and its scratch, the result), so the module
// stays within 2 GB.
constexpr int64_t MAX_PIXELS = int64_t{1} << 25;

// The steps of one run of the filter, timed for the page's figures: ProcessFrame, the amount and
// the way back to RGBA.
enum FilterStep { STEP_FILTER, STEP_BACK, FILTER_STEPS };

int32_t HOST_CDECL RefreshWindow(FilterTable*) { return 1; }

#if defined(__EMSCRIPTEN_PTHREADS__)
// The threaded build, for a cross-origin isolated page: a pool of up to this many participants.
// The link starts one thread fewer ahead (PTHREAD_POOL_SIZE), since a thread started later would
// first run when the worker's event loop turns, and every job waits for all of its participants.
constexpr int32_t MAX_PARTICIPANTS = 8;

int32_t Participants() {
    const int32_t n = AffinityProcessorCount();
    return n < MAX_PARTICIPANTS ? n : MAX_PARTICIPANTS;
}

int32_t HOST_CDECL RunOnPool(ThreadWorker worker, FilterTable* live, ProcInfo* info);
#endif

struct Playground {
    int32_t tracks[TRACK_COUNT];
    int32_t checks[CHECK_COUNT];
    HostFunctions services{};
    FilterTable live{};
    UserSettings staged;  // settings from a URL, parsed one by one before they are set
    // The blend of the result with the picture, as tavrin.so applies it after the filter; the
    // editor's record has no place for it.
    double amount = AMOUNT_DEFAULT;

    Picture source;              // as decoded
    std::vector<YcPixel> frame;  // the source mapped once; every run reads it
    std::vector<YcPixel> scratch;
    std::vector<uint8_t> source_rgba;  // for a picture without alpha: its RGBA, as the canvas takes it
    std::vector<uint8_t> result_rgba;  // the source's alpha, the filtered colours
    std::vector<uint8_t> png;
    double timings[FILTER_STEPS] = {};  // the last run's steps, in ms

    std::string message, text;
#if defined(__EMSCRIPTEN_PTHREADS__)
    WorkerPool pool{Participants()};
#endif

    Playground();
};

Playground& P() {
    static Playground p;
    return p;
}

void Reset(Playground& p) {
    p.amount = AMOUNT_DEFAULT;
    memcpy(p.tracks, TRACK_DEFAULTS, sizeof p.tracks);
    memcpy(p.checks, CHECK_DEFAULTS, sizeof p.checks);
    p.services.refresh_window = RefreshWindow;
#if defined(__EMSCRIPTEN_PTHREADS__)
    p.services.run_threaded = RunOnPool;
#else
    p.services.run_threaded = nullptr;  // one thread: RunSingleThreaded
#endif
    p.live.track_count = TRACK_COUNT;
    p.live.track_names = TRACK_NAMES;
    p.live.track_defaults = TRACK_DEFAULTS;
    p.live.track_min = TRACK_MIN;
    p.live.track_max = TRACK_MAX;
    p.live.check_count = CHECK_COUNT;
    p.live.check_names = CHECK_NAMES;
    p.live.check_defaults = CHECK_DEFAULTS;
    p.live.track_values = p.tracks;
    p.live.check_values = p.checks;
    p.live.on_process = ProcessFrame;
    p.live.on_settings_changed = OnSettingsChanged;
    p.live.host = &p.services;
    p.live.window = &p;
    g_caption = FilterName;
}

Playground::Playground() { Reset(*this); }

int32_t Threads() {
#if defined(__EMSCRIPTEN_PTHREADS__)
    return P().pool.participants();
#else
    return 1;
#endif
}

// A task over the frame's rows on every participant: `rows(first, end)` for its band.
template <class Rows>
void OverRows(int32_t height, const Rows& rows) {
#if defined(__EMSCRIPTEN_PTHREADS__)
    struct Job {
        int32_t height;
        const Rows& rows;
    } job{height, rows};
    P().pool.Run(
        [](int32_t index, int32_t count, void* context) {
            const Job& j = *static_cast<const Job*>(context);
            const RowBand band = MakeRowBand(index, count, j.height);
            if (!band.empty()) j.rows(band.first, band.end);
        },
        &job);
#else
    rows(0, height);
#endif
}

#if defined(__EMSCRIPTEN_PTHREADS__)
int32_t HOST_CDECL RunOnPool(ThreadWorker worker, FilterTable* live, ProcInfo* info) {
    struct Job {
        ThreadWorker worker;
        FilterTable* live;
        ProcInfo* info;
    } job{worker, live, info};
    P().pool.Run(
        [](int32_t index, int32_t count, void* context) {
            const Job& j = *static_cast<const Job*>(context);
            j.worker(index, count, j.live, j.info);
        },
        &job);
    return 1;
}
#endif

// The editor's two ways of changing a control.
void MoveTrack(Playground& p, int32_t track, int32_t value) {
    p.tracks[track] = value;
    OnSettingsChanged(&p.live, TRACK_CHANGED_STATUS + track);
}

void SetCheck(Playground& p, int32_t check, int32_t value) {
    p.checks[check] = value;
    OnSettingsChanged(&p.live, 0);
}

const char* Keep(const std::string& s) {
    P().text = s;
    return P().text.c_str();
}

// The frei0r settings the live record and the amount beside it stand for: the inverse of
// FillControls, read off the checks that say whether a preset or the automatic divisor is in use.
UserSettings SettingsOfLiveRecord(const int32_t* tracks, const int32_t* checks, double amount) {
    UserSettings s = DefaultSettings();
    s.amount = amount;
    s.preset = checks[CHECK_USE_PRESET] ? PresetRow(tracks) : NO_PRESET;
    for (int32_t i = 0; i < KERNEL_TAPS; ++i) s.kernel[i] = tracks[i];
    s.divisor = checks[CHECK_AUTO_DIVISOR] ? AUTO_DIVISOR : tracks[TRACK_DIVISOR];
    s.y = checks[CHECK_APPLY_Y] != 0;
    s.chroma = checks[CHECK_APPLY_CBCR] != 0;
    s.vector = checks[CHECK_VECTOR_RULE] != 0;
    return s;
}

// A parameter's value in the form its parser takes (bools as 1 or 0).
std::string ParamText(const UserSettings& s, int index) {
    switch (index) {
        case PARAM_PRESET: return s.preset == NO_PRESET ? "" : std::to_string(s.preset);
        case PARAM_KERNEL: {
            std::string k;
            for (int32_t i = 0; i < KERNEL_TAPS; ++i) k += (i ? " " : "") + std::to_string(s.kernel[i]);
            return k;
        }
        case PARAM_DIVISOR: return s.divisor == AUTO_DIVISOR ? "auto" : std::to_string(s.divisor);
        case PARAM_WORKERS: return s.workers == EVERY_PROCESSOR ? "" : std::to_string(s.workers);
        case PARAM_AMOUNT: return NumberText(s.amount);
        default: return *BoolParamField(const_cast<UserSettings&>(s), index) ? "1" : "0";
    }
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The source as RGBA: the decoded pixels themselves, or their copy with an opaque alpha.
const uint8_t* SourceRgba(const Playground& p) {
    return p.source.channels == 4 ? p.source.pixels.data() : p.source_rgba.data();
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* tavrin_message() { return P().message.c_str(); }

// The live record's arrays, for JavaScript to read (and for the core tests to write directly).
EMSCRIPTEN_KEEPALIVE int32_t* tavrin_tracks() { return P().tracks; }
EMSCRIPTEN_KEEPALIVE int32_t* tavrin_checks() { return P().checks; }

// The participants a frame is filtered on: 1, or the threaded build's pool.
EMSCRIPTEN_KEEPALIVE int32_t tavrin_threads() { return Threads(); }

EMSCRIPTEN_KEEPALIVE int32_t tavrin_track_count() { return TRACK_COUNT; }
EMSCRIPTEN_KEEPALIVE int32_t tavrin_check_count() { return CHECK_COUNT; }
EMSCRIPTEN_KEEPALIVE int32_t tavrin_preset_count() { return PRESET_COUNT; }
EMSCRIPTEN_KEEPALIVE int32_t tavrin_track_min(int32_t i) { return TRACK_MIN[i]; }
EMSCRIPTEN_KEEPALIVE int32_t tavrin_track_max(int32_t i) { return TRACK_MAX[i]; }
EMSCRIPTEN_KEEPALIVE const char* tavrin_track_label(int32_t i) { return Keep(Cp932ToUtf8(TRACK_NAMES[i])); }
EMSCRIPTEN_KEEPALIVE const char* tavrin_check_label(int32_t i) { return Keep(Cp932ToUtf8(CHECK_NAMES[i])); }
EMSCRIPTEN_KEEPALIVE const char* tavrin_preset_name(int32_t i) { return Keep(Cp932ToUtf8(PresetNames[i])); }
EMSCRIPTEN_KEEPALIVE const char* tavrin_caption() {
    P();  // the playground, and so its caption, exists from the first call on
    return Keep(Cp932ToUtf8(g_caption.c_str()));
}

// A control moved by the user. A typed value beyond the track's range is limited to it, as the
// editor's slider is.
EMSCRIPTEN_KEEPALIVE void tavrin_move_track(int32_t track, int32_t value) {
    MoveTrack(P(), track, Clamp(value, TRACK_MIN[track], TRACK_MAX[track]));
}

EMSCRIPTEN_KEEPALIVE void tavrin_set_check(int32_t check, int32_t on) { SetCheck(P(), check, on ? 1 : 0); }

// The amount as the slider gives it, settled by the core's rule (clamped to 0..1).
EMSCRIPTEN_KEEPALIVE void tavrin_set_amount(double amount) { P().amount = SettledAmount(amount); }

// The frei0r parameters: names, and the live record's values in their form.
EMSCRIPTEN_KEEPALIVE int32_t tavrin_param_count() { return PARAM_COUNT; }
EMSCRIPTEN_KEEPALIVE const char* tavrin_param_name(int32_t i) { return PARAMS[i].name; }
EMSCRIPTEN_KEEPALIVE int32_t tavrin_param_is_bool(int32_t i) { return PARAMS[i].type == ParamType::Bool; }
EMSCRIPTEN_KEEPALIVE const char* tavrin_param_text(int32_t i) {
    return Keep(ParamText(SettingsOfLiveRecord(P().tracks, P().checks, P().amount), i));
}
// Whether a host must be told parameter i to reach the live record's filter: not when it holds
// its default, nor the kernel and divisor while a preset is in use (the preset brings both).
EMSCRIPTEN_KEEPALIVE int32_t tavrin_param_matters(int32_t i) {
    const UserSettings s = SettingsOfLiveRecord(P().tracks, P().checks, P().amount);
    if (s.preset != NO_PRESET && (i == PARAM_KERNEL || i == PARAM_DIVISOR)) return 0;
    return ParamText(s, i) != ParamText(DefaultSettings(), i);
}

// Settings from a URL: begin, one call per name and value, commit. A bad value or an unknown name
// is refused with a message and the default stays.
EMSCRIPTEN_KEEPALIVE void tavrin_settings_begin() { P().staged = DefaultSettings(); }

// 1: taken; 0: refused (tavrin_message says why).
EMSCRIPTEN_KEEPALIVE int32_t tavrin_settings_param(const char* name, const char* value) {
    Playground& p = P();
    for (int i = 0; i < PARAM_COUNT; ++i) {
        if (strcmp(PARAMS[i].name, name) != 0) continue;
        if (PARAMS[i].type == ParamType::String) {
            if (ParseStringParam(i, value, p.staged)) return 1;
            p.message = BadValueMessage(i, value);
            return 0;
        }
        // As melt sets a frei0r bool or double from its text: a number (a bool on at 0.5 and above).
        const bool number = PARAMS[i].type == ParamType::Double;
        char* end = nullptr;
        const double v = strtod(value, &end);
        if (*value == '\0' || *end != '\0') {
            p.message = std::string("tavrin: ") + name + ": \"" + value + "\" is not " +
                        (number ? PARAMS[i].form : "1 (on) or 0 (off)") + "; the default is used";
            return 0;
        }
        if (number) {
            if (SetAmount(v, p.staged)) return 1;
            p.message = BadAmountMessage(v);
            return 0;
        }
        *BoolParamField(p.staged, i) = BoolParamValue(v);
        return 1;
    }
    p.message = std::string("tavrin: there is no setting named \"") + name + "\"";
    return 0;
}

EMSCRIPTEN_KEEPALIVE void tavrin_settings_commit() {
    Playground& p = P();
    Reset(p);
    FillControls(p.staged, p.tracks, p.checks);
    p.amount = p.staged.amount;
    OnSettingsChanged(&p.live, 0);
}

// tavrin-host apply's words, one per line: the options are set the editor's way from the defaults.
// 1: set, and tavrin_message holds the other words, one per line; 0: refused (tavrin_message says
// why, in tavrin-host's words), the controls unchanged.
EMSCRIPTEN_KEEPALIVE int32_t tavrin_apply_options(const char* lines) {
    Playground& p = P();
    std::vector<std::string> args;
    for (const char* at = lines; *at;) {
        const char* end = strchr(at, '\n');
        if (!end) end = at + strlen(at);
        args.emplace_back(at, end);
        at = *end ? end + 1 : end;
    }
    try {
        const ControlOptions options = TakeControlOptions(args);
        const std::vector<ControlMove> moves = ControlMoves(options);
        for (const ControlMove& m : moves)
            if (m.is_track && (m.value < TRACK_MIN[m.index] || m.value > TRACK_MAX[m.index]))
                throw HostError(TrackRangeMessage(m.option, m.value, TRACK_MIN[m.index], TRACK_MAX[m.index],
                                                  Cp932ToUtf8(TRACK_NAMES[m.index])));
        Reset(p);
        for (const ControlMove& m : moves) {
            if (m.is_track)
                MoveTrack(p, m.index, m.value);
            else
                SetCheck(p, m.index, m.value);
        }
        // The words that were no options, back to the caller one per line.
        std::string rest;
        for (const std::string& a : args) rest += a + "\n";
        p.message = rest;
        return 1;
    } catch (const HostError& e) {
        p.message = e.what();
        return 0;
    }
}

// Pictures. tavrin_load_picture: 1, or 0 with the reason in tavrin_message.
EMSCRIPTEN_KEEPALIVE int32_t tavrin_max_pixels() { return int32_t(MAX_PIXELS); }
EMSCRIPTEN_KEEPALIVE int32_t tavrin_max_file_bytes() { return int32_t(PICTURE_FILE_LIMIT); }

EMSCRIPTEN_KEEPALIVE int32_t tavrin_load_picture(const uint8_t* bytes, int32_t size, const char* name) {
    Playground& p = P();
    try {
        const std::vector<uint8_t> file(bytes, bytes + size);
        int w = 0, h = 0, c = 0;
        if (stbi_info_from_memory(file.data(), size, &w, &h, &c) && int64_t{w} * h > MAX_PIXELS)
            throw HostError(std::string(name) + ": a picture of " + std::to_string(w) + "x" + std::to_string(h) +
                            " is too large: the playground takes up to " + std::to_string(MAX_PIXELS) +
                            " pixels (7680x4320 fits)");
        Picture picture = DecodePicture(file, name);
        p.source = std::move(picture);
        const size_t n = size_t(p.source.width) * size_t(p.source.height);
        p.source_rgba.clear();
        if (p.source.channels == 3) {
            // The canvas takes RGBA: an opaque alpha beside the module's own colours. The mapping's
            // rows, bit-exact with its per-pixel functions, work on RGBA, both ways.
            p.source_rgba.resize(4 * n);
            for (size_t i = 0; i < n; ++i) {
                memcpy(&p.source_rgba[4 * i], &p.source.pixels[3 * i], 3);
                p.source_rgba[4 * i + 3] = 255;
            }
        }
        p.frame.resize(n);
        RgbRowToYc(SourceRgba(p), 4, int32_t(n), p.frame.data());  // rows are contiguous
        p.scratch.resize(n);
        p.result_rgba.assign(SourceRgba(p), SourceRgba(p) + 4 * n);  // until the first run
        return 1;
    } catch (const HostError& e) {
        p.message = e.what();
        return 0;
    } catch (const std::bad_alloc&) {
        p.message = std::string(name) + ": not enough memory for this picture";
        return 0;
    }
}

EMSCRIPTEN_KEEPALIVE int32_t tavrin_width() { return P().source.width; }
EMSCRIPTEN_KEEPALIVE int32_t tavrin_height() { return P().source.height; }
EMSCRIPTEN_KEEPALIVE int32_t tavrin_channels() { return P().source.channels; }

EMSCRIPTEN_KEEPALIVE const uint8_t* tavrin_source_rgba() { return SourceRgba(P()); }

// The picture through the filter with the current controls, as tavrin-host apply filters it: the
// result as RGBA (w x h x 4 bytes).
EMSCRIPTEN_KEEPALIVE const uint8_t* tavrin_filter_picture() {
    Playground& p = P();
    // The workers write the filtered frame into scratch and never into current (tavrin.so's pieces
    // count on that too), so the mapped source itself is the frame each run starts from, and the
    // result is whichever of the two ProcessFrame hands back as current.
    const double started = emscripten_get_now();
    ProcInfo info{};
    info.current = p.frame.data();
    info.scratch = p.scratch.data();
    info.width = p.source.width;
    info.height = p.source.height;
    info.stride = p.source.width;
    p.live.on_process(&p.live, &info);
    const double filtered = emscripten_get_now();
    // The amount blends the filtered values with the source's (which ProcessFrame left as it was),
    // then the way back: row band by row band, on every participant the build has.
    const int32_t weight = AmountWeight(p.amount);
    const size_t width = size_t(p.source.width);
    YcPixel* const result = info.current;
    const bool blend = weight != AMOUNT_WHOLE && result != p.frame.data();
    OverRows(p.source.height, [&](int32_t first, int32_t end) {
        const size_t at = size_t(first) * width, pixels = (size_t(end) - size_t(first)) * width;
        if (blend) BlendAmount(p.frame.data() + at, result + at, pixels, weight);
        YcRowToRgba(result + at, int32_t(pixels), SourceRgba(p) + 4 * at, p.result_rgba.data() + 4 * at);
    });
    p.timings[STEP_FILTER] = filtered - started;
    p.timings[STEP_BACK] = emscripten_get_now() - filtered;
    return p.result_rgba.data();
}

// The last run's steps in ms (FILTER_STEPS of them, in their order).
EMSCRIPTEN_KEEPALIVE const double* tavrin_filter_timings() { return P().timings; }

// The last result as PNG, by the stand-in host's encoder (RGB for a picture without alpha, as
// tavrin-host writes it); its size in *size.
EMSCRIPTEN_KEEPALIVE const uint8_t* tavrin_encode_png(int32_t* size) {
    Playground& p = P();
    Picture result{p.source.width, p.source.height, 4, p.result_rgba};
    if (p.source.channels == 3) DropAlpha(result);
    p.png = EncodePng(result);
    *size = int32_t(p.png.size());
    return p.png.data();
}

// The core alone, for the bit-identity tests: one frame of words (stride = width) through
// ProcessFrame with the live record as it stands, filtered in place.
EMSCRIPTEN_KEEPALIVE void tavrin_process_words(int16_t* words, int32_t width, int32_t height) {
    Playground& p = P();
    const size_t n = size_t(width) * size_t(height);
    std::vector<YcPixel> current(n), scratch(n);
    memcpy(current.data(), words, n * sizeof(YcPixel));
    ProcInfo info{};
    info.current = current.data();
    info.scratch = scratch.data();
    info.width = width;
    info.height = height;
    info.stride = width;
    ProcessFrame(&p.live, &info);
    memcpy(words, info.current, n * sizeof(YcPixel));
}

}  // extern "C"
