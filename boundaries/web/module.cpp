// The playground's module: the browser's (and Node's) side of the boundary. It shows the editor's
// controls and keeps them by the editor's rules (write the value, then apply the change,
// shared/control_changes.h), and filters pictures through the frame pipeline as tavrin.so does.
// Pictures are decoded and encoded by shared/picture.h, settings parsed by pipeline/parameters.h
// and command-line options by shared/control_options.h, the code tavrin-host and tavrin.so use.
// JavaScript only moves controls, formats the values read back here, and shows pixels.
//
// Every entry is a plain C function; texts come back as UTF-8 in a buffer that stays valid until
// the next call of the same entry.
#include <emscripten/emscripten.h>
#include <stb_image.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "core/amount.h"
#include "core/kernel.h"
#include "core/rgb_yc.h"
#include "core/yuv_planes.h"
#include "pipeline/frame_pipeline.h"
#include "pipeline/parameters.h"
#include "shared/control_changes.h"
#include "shared/control_options.h"
#include "shared/controls.h"
#include "shared/host_error.h"
#include "shared/picture.h"
#include "shared/threads.h"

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

namespace {

// The largest picture the playground takes: 8K UHD (7680x4320) fits. A picture costs at most 21
// bytes a pixel here (as decoded, its RGBA, its values mapped once, the result, and a copy of the
// file), so the module stays within 2 GB.
constexpr int64_t MAX_PIXELS = int64_t{1} << 25;

// The steps of one run of the filter, timed for the page's figures: the pipeline (the source's
// mapped values, filtered, blended and mapped back, piece by piece), and nothing after it.
enum FilterStep { STEP_FILTER, STEP_BACK, FILTER_STEPS };

// The threaded build, for a cross-origin isolated page: a pipeline of up to this many participants.
// The link starts one thread fewer ahead (PTHREAD_POOL_SIZE), since a thread started later would
// first run when the worker's event loop turns, and every job waits for all of its participants:
// so a pipeline's pool ends before the next one starts.
#if defined(__EMSCRIPTEN_PTHREADS__)
constexpr int32_t MAX_PARTICIPANTS = 8;
#else
constexpr int32_t MAX_PARTICIPANTS = 1;
#endif

int32_t Participants() {
    const int32_t n = AffinityProcessorCount();
    return n < MAX_PARTICIPANTS ? n : MAX_PARTICIPANTS;
}

struct Playground {
    // The editor's controls, as its settings window shows them.
    int32_t tracks[TRACK_COUNT];
    int32_t checks[CHECK_COUNT];
    std::string caption;
    UserSettings staged;  // settings from a URL, parsed one by one before they are set
    // The parameters the editor's controls have no place for, such as the amount (the blend of the
    // result with the picture, as tavrin.so applies it after the filter); of these settings only
    // those fields count.
    UserSettings beyond = DefaultSettings();

    Picture source;                    // as decoded
    std::vector<YcPixel> frame;        // the source mapped once; every run starts from it
    std::vector<uint8_t> source_rgba;  // for a picture without alpha: its RGBA, as the canvas takes it
    std::vector<uint8_t> result_rgba;  // the source's alpha, the filtered colours
    std::vector<uint8_t> png;
    // For the picture's size (until the first picture, a frame of one pixel): its pool is the one
    // the module's threads serve.
    std::unique_ptr<FramePipeline> frames = FramePipeline::Make(1, 1, Participants());
    double timings[FILTER_STEPS] = {};  // the last run's steps, in ms

    // A clip's frame: its I420 planes as decoded (tight: Y, then Cb, then Cr) and as filtered, by
    // the Y4M rule. While a clip is open there is no picture, and the other way round.
    YuvLayout clip{};
    std::vector<uint8_t> clip_in, clip_out;

    std::string message, text;

    Playground();
};

Playground& P() {
    static Playground p;
    return p;
}

void ShowCaption(Playground& p) {
    char caption[64];
    ControlsCaption(p.tracks, p.checks, caption, sizeof caption);
    p.caption = caption;
}

void Reset(Playground& p) {
    p.beyond = DefaultSettings();
    memcpy(p.tracks, TRACK_DEFAULTS, sizeof p.tracks);
    memcpy(p.checks, CHECK_DEFAULTS, sizeof p.checks);
    ShowCaption(p);
}

Playground::Playground() { Reset(*this); }

int32_t Threads() { return P().frames ? P().frames->participants() : 1; }

// The editor's two ways of changing a control.
void MoveTrack(Playground& p, int32_t track, int32_t value) {
    p.tracks[track] = value;
    ApplyControlChange(p.tracks, p.checks, track);
    ShowCaption(p);
}

void SetCheck(Playground& p, int32_t check, int32_t value) {
    p.checks[check] = value;
    ApplyControlChange(p.tracks, p.checks, NO_TRACK_MOVED);
    ShowCaption(p);
}

const char* Keep(const std::string& s) {
    P().text = s;
    return P().text.c_str();
}

// The frei0r settings the controls and the parameters beside them stand for: the inverse of
// FillControls, read off the checks that say whether a preset or the automatic divisor is in use.
UserSettings SettingsOfControls(const int32_t* tracks, const int32_t* checks, const UserSettings& beyond) {
    UserSettings s = beyond;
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

// A tight I420 frame's three planes in `bytes`.
YuvPlanes I420Planes(const YuvLayout& l, uint8_t* bytes) {
    const size_t luma = size_t(l.width) * size_t(l.height), chroma = size_t(l.chroma_width()) * size_t(l.chroma_height());
    return YuvPlanes{{bytes, l.width}, {bytes + luma, l.chroma_width()}, {bytes + luma + chroma, l.chroma_width()}};
}

size_t I420Bytes(const YuvLayout& l) {
    return size_t(l.width) * size_t(l.height) + 2 * size_t(l.chroma_width()) * size_t(l.chroma_height());
}

// A new size for the one pipeline: the last one's pool ends before this one's starts
// (MAX_PARTICIPANTS). False, with a pipeline of one pixel, where memory runs out.
bool Remake(Playground& p, int32_t width, int32_t height) {
    p.frames.reset();
    p.frames = FramePipeline::Make(uint32_t(width), uint32_t(height), Participants());
    if (p.frames) return true;
    p.frames = FramePipeline::Make(1, 1, Participants());
    return false;
}

// The source as RGBA: the decoded pixels themselves, or their copy with an opaque alpha.
const uint8_t* SourceRgba(const Playground& p) {
    return p.source.channels == 4 ? p.source.pixels.data() : p.source_rgba.data();
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* tavrin_message() { return P().message.c_str(); }

// The controls' arrays, for JavaScript to read (and for the core tests to write directly).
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
    return Keep(Cp932ToUtf8(P().caption.c_str()));
}

// A control moved by the user. A typed value beyond the track's range is limited to it, as the
// editor's slider is.
EMSCRIPTEN_KEEPALIVE void tavrin_move_track(int32_t track, int32_t value) {
    MoveTrack(P(), track, Clamp(value, TRACK_MIN[track], TRACK_MAX[track]));
}

EMSCRIPTEN_KEEPALIVE void tavrin_set_check(int32_t check, int32_t on) { SetCheck(P(), check, on ? 1 : 0); }

// The amount as the slider gives it, settled by the core's rule (clamped to 0..1).
EMSCRIPTEN_KEEPALIVE void tavrin_set_amount(double amount) { P().beyond.amount = SettledAmount(amount); }

// The frei0r parameters: names, and the controls' values in their form.
EMSCRIPTEN_KEEPALIVE int32_t tavrin_param_count() { return PARAM_COUNT; }
EMSCRIPTEN_KEEPALIVE const char* tavrin_param_name(int32_t i) { return PARAMS[i].name; }
EMSCRIPTEN_KEEPALIVE int32_t tavrin_param_is_bool(int32_t i) { return PARAMS[i].type == ParamType::Bool; }
EMSCRIPTEN_KEEPALIVE const char* tavrin_param_text(int32_t i) {
    return Keep(ParamText(SettingsOfControls(P().tracks, P().checks, P().beyond), i));
}
// Whether a host must be told parameter i to reach the controls' filter: not when it holds
// its default, nor the kernel and divisor while a preset is in use (the preset brings both).
EMSCRIPTEN_KEEPALIVE int32_t tavrin_param_matters(int32_t i) {
    const UserSettings s = SettingsOfControls(P().tracks, P().checks, P().beyond);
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
            if (SetNumberParam(i, v, p.staged)) return 1;
            p.message = BadNumberMessage(i, v);
            return 0;
        }
        *BoolParamField(p.staged, i) = BoolParamValue(v);
        return 1;
    }
    p.message = std::string("tavrin: there is no setting named \"") + name + "\"";
    return 0;
}

// A parameter the editor's controls have no place for, set by name as a URL would set it, the
// others as they are: 1, or 0 with the reason in tavrin_message and the settings unchanged.
EMSCRIPTEN_KEEPALIVE int32_t tavrin_set_param(const char* name, const char* value) {
    Playground& p = P();
    p.staged = p.beyond;
    if (!tavrin_settings_param(name, value)) return 0;
    // A parameter the controls hold would be taken here and then read back from the controls.
    if (!(p.staged == p.beyond) &&
        SettingsOfControls(p.tracks, p.checks, p.staged) == SettingsOfControls(p.tracks, p.checks, p.beyond)) {
        p.message = std::string("tavrin: ") + name + " is set through the editor's controls";
        return 0;
    }
    p.beyond = p.staged;
    return 1;
}

EMSCRIPTEN_KEEPALIVE void tavrin_settings_commit() {
    Playground& p = P();
    Reset(p);
    FillControls(p.staged, p.tracks, p.checks);
    p.beyond = p.staged;
    ApplyControlChange(p.tracks, p.checks, NO_TRACK_MOVED);
    ShowCaption(p);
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
        p.clip = {}, p.clip_in = {}, p.clip_out = {};
        if (!Remake(p, picture.width, picture.height)) throw std::bad_alloc();
        p.source = std::move(picture);
        const size_t n = size_t(p.source.width) * size_t(p.source.height);
        p.source_rgba.clear();
        if (p.source.channels == 3) {
            // The canvas and the pipeline take RGBA: an opaque alpha beside the picture's colours.
            p.source_rgba.resize(4 * n);
            for (size_t i = 0; i < n; ++i) {
                memcpy(&p.source_rgba[4 * i], &p.source.pixels[3 * i], 3);
                p.source_rgba[4 * i + 3] = 255;
            }
        }
        p.frame.resize(n);
        RgbRowToYc(SourceRgba(p), 4, int32_t(n), p.frame.data());  // rows are contiguous
        p.result_rgba.assign(SourceRgba(p), SourceRgba(p) + 4 * n);  // until the first run
        return 1;
    } catch (const HostError& e) {
        p.message = e.what();
        return 0;
    } catch (const std::bad_alloc&) {
        p.message = std::string(name) + ": not enough memory for this picture";
        if (!p.frames) Remake(p, 1, 1);
        return 0;
    }
}

EMSCRIPTEN_KEEPALIVE int32_t tavrin_width() { return P().source.width; }
EMSCRIPTEN_KEEPALIVE int32_t tavrin_height() { return P().source.height; }
EMSCRIPTEN_KEEPALIVE int32_t tavrin_channels() { return P().source.channels; }

EMSCRIPTEN_KEEPALIVE const uint8_t* tavrin_source_rgba() { return SourceRgba(P()); }

// The picture through the filter with the current controls, as tavrin-host apply filters it and
// tavrin.so with the amount: the result as RGBA (w x h x 4 bytes).
EMSCRIPTEN_KEEPALIVE const uint8_t* tavrin_filter_picture() {
    Playground& p = P();
    if (p.source.pixels.empty()) return nullptr;  // a clip is open
    const double started = emscripten_get_now();
    p.frames->FilterMapped(SettleFrame(SettingsOfControls(p.tracks, p.checks, p.beyond)), p.frame.data(), SourceRgba(p), p.result_rgba.data());
    p.timings[STEP_FILTER] = emscripten_get_now() - started;
    p.timings[STEP_BACK] = 0;
    return p.result_rgba.data();
}

// The last run's steps in ms (FILTER_STEPS of them, in their order).
EMSCRIPTEN_KEEPALIVE const double* tavrin_filter_timings() { return P().timings; }

// The last result as PNG, by the stand-in host's encoder (RGB for a picture without alpha, as
// tavrin-host writes it); its size in *size.
EMSCRIPTEN_KEEPALIVE const uint8_t* tavrin_encode_png(int32_t* size) {
    Playground& p = P();
    *size = 0;
    if (p.source.pixels.empty()) return nullptr;  // a clip is open
    Picture result{p.source.width, p.source.height, 4, p.result_rgba};
    if (p.source.channels == 3) DropAlpha(result);
    p.png = EncodePng(result);
    *size = int32_t(p.png.size());
    return p.png.data();
}

// Clips. tavrin_open_clip: frames of width x height in I420, full range or limited (the Y4M
// rule's XCOLORRANGE); 1, or 0 with the reason in tavrin_message. The picture goes.
EMSCRIPTEN_KEEPALIVE int32_t tavrin_open_clip(int32_t width, int32_t height, int32_t full_range) {
    Playground& p = P();
    p.source = {}, p.source_rgba = {}, p.result_rgba = {}, p.frame = {}, p.png = {};
    p.clip = {}, p.clip_in = {}, p.clip_out = {};
    if (width < 1 || height < 1 || int64_t{width} * height > MAX_PIXELS) {
        p.message = "frames of " + std::to_string(width) + "x" + std::to_string(height) +
                    " are too large: the playground takes up to " + std::to_string(MAX_PIXELS) + " pixels (7680x4320 fits)";
        return 0;
    }
    const YuvLayout layout{width, height, 8, CHROMA_420, Y4mSampleMapping(8, full_range != 0)};
    try {
        if (!Remake(p, width, height)) throw std::bad_alloc();
        p.clip_in.resize(I420Bytes(layout));
        p.clip_out.resize(I420Bytes(layout));
    } catch (const std::bad_alloc&) {
        p.clip_in = {}, p.clip_out = {};
        p.message = "not enough memory for frames of " + std::to_string(width) + "x" + std::to_string(height);
        return 0;
    }
    p.clip = layout;
    return 1;
}

// Where the caller writes a frame's tight I420 planes (tavrin_clip_bytes of them), and the
// filtered frame with the current controls and amount, by the Y4M rule as tavrin-host apply
// filters a Y4M stream (and with the amount as tavrin.so blends): null while no clip is open.
EMSCRIPTEN_KEEPALIVE uint8_t* tavrin_clip_in() { return P().clip_in.empty() ? nullptr : P().clip_in.data(); }
EMSCRIPTEN_KEEPALIVE int32_t tavrin_clip_bytes() { return int32_t(P().clip_in.size()); }
EMSCRIPTEN_KEEPALIVE const uint8_t* tavrin_filter_clip_frame() {
    Playground& p = P();
    if (p.clip_in.empty()) return nullptr;
    const double started = emscripten_get_now();
    const FrameSettings frame = SettleFrame(SettingsOfControls(p.tracks, p.checks, p.beyond));
    const bool filtered =
        p.frames->FilterYuv(frame, p.clip, I420Planes(p.clip, p.clip_in.data()), I420Planes(p.clip, p.clip_out.data()));
    p.timings[STEP_FILTER] = emscripten_get_now() - started;
    p.timings[STEP_BACK] = 0;
    if (filtered) return p.clip_out.data();
    p.message = "not enough memory to filter a frame of " + std::to_string(p.clip.width) + "x" + std::to_string(p.clip.height);
    return nullptr;
}

// The core alone, for the bit-identity tests: one frame of words (stride = width) filtered with
// the controls as they stand, settled by the kernel rules, in row bands on every participant; the
// words stay as they are where no worker writes them.
EMSCRIPTEN_KEEPALIVE void tavrin_process_words(int16_t* words, int32_t width, int32_t height) {
    Playground& p = P();
    const size_t n = size_t(width) * size_t(height);
    std::vector<YcPixel> source(n), target(n);
    memcpy(source.data(), words, n * sizeof(YcPixel));
    const SettledKernel kernel = SettleControls(p.tracks, p.checks);
    if (p.frames->FilterFrame(kernel, FrameView{source.data(), target.data(), width, height, width}))
        memcpy(words, target.data(), n * sizeof(YcPixel));
}

}  // extern "C"
