// The frei0r boundary: a host of the core like any other. Each instance keeps the user's
// parameters, fills the live record from them before every frame and calls ProcessFrame, which
// settles the kernel by the editor's own rules. Its executor runs one job on the instance's pool in
// which the frame is filtered in pieces small enough for a core's L2: a participant maps a piece's
// rows RGBA -> YcPixel into a buffer of its own, filters them there and maps them back, so that the
// YcPixel rows never reach memory. With the output apart from the input, the pieces go to whichever
// participant is free; in place, each takes its band of rows, and the row above and the row below
// a band are mapped by both bands that meet there. The two rows a piece shares with the next are
// kept by a participant that takes both.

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

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "filter/amount.h"
#include "filter/cpu_features.h"
#include "filter/process_frame.h"
#include "filter/row_band.h"
#include "filter/workers.h"
#include "frei0r/param_text.h"
#include "frei0r/system.h"
#include "mapping/rgb_yc.h"
#include "parameters/parameters.h"
#include "pool/worker_pool.h"
#include "records/host_api.h"
#include "settings/controls.h"

#ifndef TAVRIN_VERSION_MAJOR
#error "TAVRIN_VERSION_MAJOR and TAVRIN_VERSION_MINOR come from the build"
#endif

#define F0R_EXPORT extern "C"

namespace {

constexpr int32_t RGBA_BYTES = 4;

struct Instance;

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
    Instance* instance;
    int32_t amount_weight;  // of the frame's amount: AMOUNT_WHOLE leaves the filtered values as they are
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

// How many rows a piece has: its YcPixel rows in and out and its RGBA source rows (read again for
// their alpha) take up to twice a core's L2, and every participant finds at least PIECES_EACH
// pieces to take; no more than the frame has. Pieces a little larger than the L2 spill some rows
// to the next cache, but each piece also filters the two rows around it and sets up its worker
// once: measured at 1080p, pieces of twice the L2 took a frame on 1 to 4 threads 9-14% faster
// than pieces of half of it. Fewer pieces than PIECES_EACH per participant left some of them
// idle at the frame's end. The L2 counts as 256 KB where the system does not say.
constexpr size_t L2_FALLBACK_BYTES = size_t{256} << 10;
constexpr size_t PIECE_L2_SHARE = 2;
constexpr int32_t PIECES_EACH = 4;
constexpr int32_t MIN_PIECE_ROWS = 4;

int32_t PieceRows(int32_t width, int32_t height, int32_t participants) {
    const size_t l2 = L2CacheBytes();
    const size_t budget = (l2 > 0 ? l2 : L2_FALLBACK_BYTES) * PIECE_L2_SHARE;
    const size_t row_bytes = size_t(width) * (2 * sizeof(YcPixel) + RGBA_BYTES);
    const size_t pieces = size_t(participants > 0 ? participants : 1) * PIECES_EACH;
    const size_t shared = (size_t(height) + pieces - 1) / pieces;
    const size_t rows = budget / row_bytes < shared ? budget / row_bytes : shared;
    return rows < size_t(MIN_PIECE_ROWS) ? MIN_PIECE_ROWS : rows > size_t(height) ? height : int32_t(rows);
}

// Whether the output rows go past the caches: where each participant writes more of the frame
// than its L2 holds, the rows it wrote first have left that cache before the frame is done, and
// stores that skip the caches also skip reading every line of the output from memory first
// (measured at 1080p on one thread, alternating with the plain stores: 6-8% of a frame's time).
// A smaller frame stays where the host, reading it next, finds it. Settled with the pool's size,
// not on every frame: the system's answer about its caches can cost a call and an allocation.
bool StreamsOutput(int32_t width, int32_t height, int32_t participants) {
    const size_t l2 = L2CacheBytes();
    const size_t frame_bytes = size_t(width) * size_t(height) * RGBA_BYTES;
    return frame_bytes / size_t(participants > 0 ? participants : 1) > (l2 > 0 ? l2 : L2_FALLBACK_BYTES);
}

// One participant's buffers: a piece's source rows with the rows around it, and the filtered rows.
struct PieceBuffers {
    std::unique_ptr<YcPixel[]> source, filtered;
};

// Buffers for `participants`, each of `rows` rows of `width`; empty when memory runs out.
std::vector<PieceBuffers> MakePieceBuffers(int32_t participants, int32_t width, int32_t rows) {
    std::vector<PieceBuffers> buffers(size_t(participants > 0 ? participants : 1));
    const size_t pixels = size_t(width) * size_t(rows);
    for (PieceBuffers& b : buffers) {
        b.source.reset(new (std::nothrow) YcPixel[pixels]);
        b.filtered.reset(new (std::nothrow) YcPixel[pixels]);
        if (!b.source || !b.filtered) return {};
    }
    return buffers;
}

struct Instance {
    Instance(int32_t width, int32_t height, int32_t piece_rows, std::vector<PieceBuffers> buffers)
        : settings(DefaultSettings()), pool(Participants(settings.workers)), piece_rows(piece_rows),
          pieces(std::move(buffers)), streams_output(StreamsOutput(width, height, pool.participants())) {
        for (int i = 0; i < PARAM_COUNT; ++i)
            if (PARAMS[i].type == ParamType::String) texts[i] = PARAMS[i].default_text;
        records.live.track_values = records.tracks;
        records.live.check_values = records.checks;
        records.live.host = &records.host;
        records.host.run_threaded = RunOnPool;
        records.info.width = width;
        records.info.height = height;
        records.info.stride = width;
        records.instance = this;
    }

    // Held by every call on the instance: MLT updates one instance from several threads, and the
    // buffers, the records and the pool serve one frame at a time.
    std::mutex lock;
    FrameRecords records{};
    UserSettings settings;
    std::string texts[PARAM_COUNT];  // the string parameters as last set, refused or not, for the getter
    double amount_as_set = AMOUNT_DEFAULT;  // for the getter
    BadValueLog reported;
    ParamTextReader param_text;
    WorkerPool pool;
    int32_t piece_rows;  // the rows of a piece, for the pieces' buffers as they are
    // One set per participant the pool may have: as many as it was asked for.
    std::vector<PieceBuffers> pieces;
    bool streams_output;  // for the frame size and the pool's participants (StreamsOutput)
};

// The mapping's RGBA rows of one width, and its rows out for frames whose output is streamed
// (StreamsOutput): the same rows where a width has no streamed twin.
struct MappingRows {
    void (*in)(const uint8_t* rgba, int32_t width, YcPixel* out);
    void (*out)(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba);
    void (*out_streamed)(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba);
};
// In the order of WideIsa: the widest rows each answer allows.
constexpr MappingRows MAPPING_ROWS[] = {
    {RgbaRowToYcSse2, YcRowToRgbaSse2, YcRowToRgbaSse2},
    {RgbaRowToYcAvx2, YcRowToRgbaAvx2, YcRowToRgbaAvx2},
    {RgbaRowToYcAvx512, YcRowToRgbaAvx512, YcRowToRgbaAvx512Streamed},
};

using BlendRows = void (*)(const YcPixel* in, YcPixel* filtered, size_t pixels, int32_t weight);
// Likewise for the amount's blend. It runs from the nearest cache at the speed of its instructions,
// so each wider twin takes about half the time of the one below it.
constexpr BlendRows BLEND_ROWS[] = {BlendAmount, BlendAmountAvx2, BlendAmountAvx512};

struct BandJob {
    ThreadWorker worker;
    FrameRecords* records;
    const ProcInfo* info;
    const MappingRows& rows;
    bool streamed;  // out_streamed rather than out
    BlendRows blend;  // of the same width, or the widest below it
    std::atomic<int32_t> next_piece;  // the next piece not yet taken, when pieces are shared out
};

// The frame rows a participant's source buffer holds, from its top.
struct HeldRows {
    int32_t first, end;
};

// Output rows [first, end), filtered from source rows [first - 1, end + 1), clamped to the frame;
// the worker filters the whole small frame, whose own edge rows are wrong wherever the frame goes
// on beyond them, and only the piece's rows are mapped back. The rows the last piece held and this
// one needs move to the top of the buffer; the rest are mapped, row `saved_row` from `saved`
// (none: -1). A piece at the frame's edge with two source rows gets its last row once more as a
// third: the one row it keeps sees the same neighbours.
void RunPiece(const BandJob& job, PieceBuffers& buffers, int32_t first, int32_t end, int32_t saved_row,
              const YcPixel* saved, HeldRows& held) {
    const FrameRecords& r = *job.records;
    const int32_t width = job.info->width, height = job.info->height;
    const size_t row_bytes = size_t(width) * RGBA_BYTES, row_pixels = size_t(width), yc_row_bytes = row_pixels * sizeof(YcPixel);
    YcPixel* const source = buffers.source.get();
    const int32_t top = first > 0 ? first - 1 : 0, bottom = end < height ? end + 1 : height;
    auto source_row = [&](int32_t y) { return source + size_t(y - top) * row_pixels; };
    int32_t mapped = top;
    if (held.first <= top && top < held.end) {
        if (top != held.first) memmove(source, source + size_t(top - held.first) * row_pixels, size_t(held.end - top) * yc_row_bytes);
        mapped = held.end;
    }
    for (int32_t y = mapped; y < bottom; ++y) {
        if (y == saved_row)
            memcpy(source_row(y), saved, yc_row_bytes);
        else
            job.rows.in(r.in + size_t(y) * row_bytes, width, source_row(y));
    }
    held = {top, bottom};
    int32_t rows = bottom - top;
    if (rows < 3) memcpy(source_row(bottom), source_row(bottom - 1), yc_row_bytes), rows = 3;

    ProcInfo piece{};
    piece.current = source;
    piece.scratch = buffers.filtered.get();
    piece.width = piece.stride = width;
    piece.height = rows;
    job.worker(0, 1, const_cast<FilterTable*>(&r.live), &piece);
    // Each row blended right before its way out, while it is in the nearest cache. Rows blended and
    // mapped out in chunks of 128 to 1024 pixels, each mapped from L1, were measured no faster at
    // 1080p: the blend's time is that of its instructions.
    for (int32_t y = first; y < end; ++y) {
        YcPixel* const filtered = piece.scratch + size_t(y - top) * row_pixels;
        if (r.amount_weight != AMOUNT_WHOLE) job.blend(source_row(y), filtered, row_pixels, r.amount_weight);
        (job.streamed ? job.rows.out_streamed : job.rows.out)(filtered, width, r.in + size_t(y) * row_bytes,
                                                              r.out + size_t(y) * row_bytes);
    }
}

// An output in place: each participant takes its RowBand, piece by piece. The two rows of the
// neighbouring bands are mapped first, and every participant then waits until all have, since each
// overwrites its own rows; within the band the two rows a piece shares with the next are kept.
void RunBand(int32_t index, int32_t count, void* context) {
    const BandJob& job = *static_cast<const BandJob*>(context);
    const FrameRecords& r = *job.records;
    Instance& instance = *r.instance;
    const int32_t width = job.info->width, height = job.info->height, piece_rows = instance.piece_rows;
    const RowBand band = MakeRowBand(index, count, height);
    PieceBuffers& buffers = instance.pieces[size_t(index)];
    const size_t row_bytes = size_t(width) * RGBA_BYTES;
    YcPixel* const below = buffers.source.get() + size_t(piece_rows + 2) * size_t(width);  // the row under the band

    if (!band.empty() && band.first > 0) job.rows.in(r.in + size_t(band.first - 1) * row_bytes, width, buffers.source.get());
    if (!band.empty() && band.end < height) job.rows.in(r.in + size_t(band.end) * row_bytes, width, below);
    instance.pool.ArriveAndWait();
    HeldRows held = {band.first > 0 ? band.first - 1 : band.first, band.first};
    for (int32_t first = band.first; first < band.end; first += piece_rows)
        RunPiece(job, buffers, first, band.end - first < piece_rows ? band.end : first + piece_rows, band.end, below, held);
}

// An output apart from the input: the pieces go to whichever participant is free, in order, so
// that one that starts late, or loses its processor to another thread of the host, leaves its
// share to the others instead of holding up the frame. A participant that takes the piece after
// its last keeps the two rows they share.
void RunSharedPieces(int32_t index, int32_t, void* context) {
    BandJob& job = *static_cast<BandJob*>(context);
    Instance& instance = *job.records->instance;
    const int32_t height = job.info->height, piece_rows = instance.piece_rows;
    const int32_t pieces = height / piece_rows + (height % piece_rows != 0);
    PieceBuffers& buffers = instance.pieces[size_t(index)];
    HeldRows held = {0, 0};
    for (int32_t k; (k = job.next_piece.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
        const int32_t first = k * piece_rows;
        RunPiece(job, buffers, first, height - first < piece_rows ? height : first + piece_rows, -1, nullptr, held);
    }
}

int32_t HOST_CDECL RunOnPool(ThreadWorker worker, FilterTable* live, ProcInfo* info) {
    FrameRecords& r = *reinterpret_cast<FrameRecords*>(live);
    r.executor_ran = true;
    // The mapping's width and the blend's are chosen per frame by the rule and the kept answer of
    // the workers.
    const size_t frame_bytes = size_t(info->width) * size_t(info->height) * RGBA_BYTES;
    const bool overlapping = r.in < r.out + frame_bytes && r.out < r.in + frame_bytes;
    const int isa = static_cast<int>(ChosenWideIsa(CpuUsableWideIsaKept));
    BandJob job{worker, &r, info, MAPPING_ROWS[isa], r.instance->streams_output, BLEND_ROWS[isa], {0}};
    r.instance->pool.Run(overlapping ? RunBand : RunSharedPieces, &job);
    return 1;
}

Instance* Get(f0r_instance_t instance) { return static_cast<Instance*>(instance); }

// Whether parameter `index` takes `text`, leaving every instance's settings as they are.
bool Accepts(int index, const char* text) {
    UserSettings scratch{};
    return ParseStringParam(index, text, scratch);
}

// The pool for the workers setting, with a set of piece buffers for each participant, as tall as
// pieces are for that many. Out of memory for new buffers, the pool keeps the pieces it has and
// the participants it has buffers for.
void ResizePool(Instance& in) {
    const int32_t wanted = Participants(in.settings.workers);
    const int32_t rows = PieceRows(in.records.info.width, in.records.info.height, wanted);
    if (wanted > int32_t(in.pieces.size()) || rows != in.piece_rows) {
        std::vector<PieceBuffers> fresh = MakePieceBuffers(wanted, in.records.info.width, rows + 3);
        if (!fresh.empty()) in.pieces.swap(fresh), in.piece_rows = rows;
    }
    in.pool.Resize(wanted < int32_t(in.pieces.size()) ? wanted : int32_t(in.pieces.size()));
    in.streams_output = StreamsOutput(in.records.info.width, in.records.info.height, in.pool.participants());
}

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
    info->explanation = "3x3 convolution of Y, Cb and Cr (BT.601, full range): a preset or a kernel of your own";
}

F0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
    if (!info || param_index < 0 || param_index >= PARAM_COUNT) return;
    const ParamSpec& p = PARAMS[param_index];
    info->name = p.name;
    info->type = p.type == ParamType::Bool ? F0R_PARAM_BOOL : p.type == ParamType::Double ? F0R_PARAM_DOUBLE : F0R_PARAM_STRING;
    info->explanation = p.form;
}

// Every allocation of the instance happens here, so that f0r_update cannot fail. Sizes are not
// assumed to follow any rule (multiples of 8, at most 2048): an empty size is refused, and so is
// one whose input and output frames could not both exist in the largest address space of the
// processor (the user half of 57-bit addresses), though the instance's own buffers hold rows only.
constexpr size_t ADDRESS_SPACE_BYTES = size_t{1} << 56;

F0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return nullptr;
    size_t frame_bytes = 0;
    if (__builtin_mul_overflow(size_t{width} * RGBA_BYTES, size_t{height}, &frame_bytes) ||
        frame_bytes > ADDRESS_SPACE_BYTES / 2)
        return nullptr;
    try {
        const int32_t participants = Participants(DefaultSettings().workers);
        const int32_t piece_rows = PieceRows(int32_t(width), int32_t(height), participants);
        // A piece and the rows around it, and the row under the band.
        const int32_t buffer_rows = piece_rows + 3;
        size_t piece_bytes = 0;
        if (__builtin_mul_overflow(size_t{width} * sizeof(YcPixel), size_t(buffer_rows), &piece_bytes) ||
            piece_bytes > size_t(PTRDIFF_MAX) / 2)
            return nullptr;
        std::vector<PieceBuffers> buffers = MakePieceBuffers(participants, int32_t(width), buffer_rows);
        if (buffers.empty()) return nullptr;
        return new Instance(int32_t(width), int32_t(height), piece_rows, std::move(buffers));
    } catch (...) {
        return nullptr;
    }
}

// Joins the instance's threads before it returns.
F0R_EXPORT void f0r_destruct(f0r_instance_t instance) { delete Get(instance); }

// frei0r's setter cannot refuse: a bad value takes the parameter's default and is reported on
// stderr, once per distinct value. Not the previous value: a host saves what it set, and on load
// there is no previous value, so only the default renders a saved project as its monitor showed
// it. The getter gives back what was set, so that a host that writes its field back from it does
// not rewrite what the user typed. An amount outside 0..1 is clamped to it, NaN the default.
F0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    Instance* in = Get(instance);
    if (!in || !param || param_index < 0 || param_index >= PARAM_COUNT) return;
    try {
        std::lock_guard<std::mutex> hold(in->lock);
        if (PARAMS[param_index].type == ParamType::Bool) {
            *BoolParamField(in->settings, param_index) = BoolParamValue(*static_cast<const double*>(param));
            return;
        }
        if (PARAMS[param_index].type == ParamType::Double) {
            const double value = *static_cast<const double*>(param);
            in->amount_as_set = value;
            if (!SetAmount(value, in->settings) && in->reported.FirstTime(param_index, NumberText(value).c_str()))
                fprintf(stderr, "%s\n", BadAmountMessage(value).c_str());
            return;
        }
        // The text in whichever form the host handed it, copied before the settings change, so
        // that a failure leaves both as they were. A null pointer is no value; the text in force is
        // nothing new (MLT sets every parameter before every frame): neither is parsed again.
        std::string text;
        const std::string& in_force = in->texts[param_index];
        if (!in->param_text.Read(param, param_index, in_force, Accepts, text) || text == in_force) return;
        const bool taken = SetStringParam(param_index, text.c_str(), in->settings);
        if (!taken && in->reported.FirstTime(param_index, text.c_str()))
            fprintf(stderr, "%s\n", BadValueMessage(param_index, text.c_str()).c_str());
        in->texts[param_index].swap(text);
        if (param_index == PARAM_WORKERS) ResizePool(*in);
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
    else if (PARAMS[param_index].type == ParamType::Double)
        *static_cast<double*>(param) = in->amount_as_set;
    else
        *static_cast<const char**>(param) = in->texts[param_index].c_str();
}

F0R_EXPORT void f0r_update(f0r_instance_t instance, double /*time*/, const uint32_t* inframe, uint32_t* outframe) {
    Instance* in = Get(instance);
    if (!in || !inframe || !outframe) return;
    std::lock_guard<std::mutex> hold(in->lock);
    FrameRecords& r = in->records;
    FillLiveRecord(in->settings, r.tracks, r.checks);
    // The executor filters in the participants' own buffers; ProcessFrame only exchanges these.
    r.info.current = in->pieces[0].source.get();
    r.info.scratch = in->pieces[0].filtered.get();
    r.in = reinterpret_cast<const uint8_t*>(inframe);
    r.out = reinterpret_cast<uint8_t*>(outframe);
    r.amount_weight = AmountWeight(in->settings.amount);
    r.executor_ran = false;
    ProcessFrame(&r.live, &r.info);
    // ProcessFrame runs no executor for a frame no worker would write (under 3x3, both channel
    // groups off). frei0r's output buffer is the host's and uninitialised, so the frame is copied.
    if (!r.executor_ran && r.in != r.out)
        memmove(r.out, r.in, size_t(r.info.width) * size_t(r.info.height) * RGBA_BYTES);
}
