// The frame pipeline. A participant maps a piece's rows RGBA -> YcPixel into a buffer of its own,
// filters them there, blends them with the amount and maps them back, so that the YcPixel rows
// never reach memory. With the output apart from the input, the pieces go to whichever
// participant is free; in place, each takes its band of rows, and the row above and the row below
// a band are mapped by both bands that meet there. The two rows a piece shares with the next are
// kept by a participant that takes both.
#include "pipeline/frame_pipeline.h"

#include <string.h>

#include <atomic>
#include <new>

#include "core/amount.h"
#include "core/rgb_yc.h"
#include "core/workers.h"
#include "pipeline/parameters.h"
#include "shared/system.h"

namespace {

constexpr int32_t RGBA_BYTES = 4;

// How many rows a piece has: its YcPixel rows in and out and its RGBA source rows (read again for
// their alpha) take up to half of a core's L2, and every participant finds at least PIECES_EACH
// pieces to take; an even number, since the workers filter rows two at a time; no more than the
// frame has. A piece that stays in the L2 leaves it only as the rows it maps out; one that
// spills writes its YcPixel rows back to the next cache and reads them from there again: measured
// at 1080p on one thread, pieces of 16 to 24 rows (half of the L2, and three quarters) took a
// frame 9% less time than pieces of 68 (twice the L2), 8 rows 3% less, and at 4K 8 to 24 rows
// alike. With 15 participants, 8 pieces each took a 4K frame 10% less time than 4 each, whose
// last pieces left the participants that were done idle for longer. The L2 counts as 256 KB where
// the system does not say.
constexpr size_t L2_FALLBACK_BYTES = size_t{256} << 10;
constexpr size_t PIECE_L2_FRACTION = 2;  // the piece takes 1 / PIECE_L2_FRACTION of it
constexpr int32_t PIECES_EACH = 8;
constexpr int32_t MIN_PIECE_ROWS = 4;
// A piece and the rows around it, and the row under an in-place band.
constexpr int32_t PIECE_EXTRA_ROWS = 3;
// A participant takes 1 / (RUN_SHARE x participants) of the pieces left at a time: measured at
// 1080p and 4K on 15 threads, alternating with single pieces, 5% less time (a share of
// 1 / participants: 6-9% less at 1080p, 1-2% more at 4K).
constexpr int32_t RUN_SHARE = 2;

int32_t PieceRows(int32_t width, int32_t height, int32_t participants) {
    const size_t l2 = L2CacheBytes();
    const size_t budget = (l2 > 0 ? l2 : L2_FALLBACK_BYTES) / PIECE_L2_FRACTION;
    const size_t row_bytes = size_t(width) * (2 * sizeof(YcPixel) + RGBA_BYTES);
    const size_t pieces = size_t(participants > 0 ? participants : 1) * PIECES_EACH;
    const size_t shared = (size_t(height) + pieces - 1) / pieces;
    const size_t rows = (budget / row_bytes < shared ? budget / row_bytes : shared) & ~size_t{1};
    return rows < size_t(MIN_PIECE_ROWS) ? MIN_PIECE_ROWS : rows > size_t(height) ? height : int32_t(rows);
}

// Whether the output rows go past the caches: where the frame is larger than a core's L2, the
// host reading it finds little of it in the nearest caches of the participants that wrote it,
// and stores that skip the caches also skip reading every line of the output from memory first,
// which on many participants is a third of the frame's traffic to memory (measured at 1080p,
// alternating with the plain stores: 2-8% of a frame's time on one thread, 15% on 15). A smaller
// frame stays where the host, reading it next, finds it. Settled with the size, not on every
// frame: the system's answer about its caches can cost a call and an allocation.
bool StreamsOutput(int32_t width, int32_t height) {
    const size_t l2 = L2CacheBytes();
    return size_t(width) * size_t(height) * RGBA_BYTES > (l2 > 0 ? l2 : L2_FALLBACK_BYTES);
}

using PieceBuffers = FramePipeline::PieceBuffers;

// The rows of a participant's buffers start on a cache line, and every row whose width is a
// multiple of 32 pixels with them (1920 and 3840 are), so that no store of the workers' and the
// mapping's widest vectors is split between two lines: measured at 1080p, alternating with the
// rows as the allocator aligned them (to 16 bytes), 6% less time on one thread and 9% on 15.
constexpr std::align_val_t LINE_ALIGNMENT{64};

FramePipeline::Rows NewRows(size_t pixels) {
    return FramePipeline::Rows(static_cast<YcPixel*>(::operator new[](pixels * sizeof(YcPixel), LINE_ALIGNMENT, std::nothrow)));
}

// Buffers for `participants`, each of `rows` rows of `width`; empty when memory runs out.
std::vector<PieceBuffers> MakePieceBuffers(int32_t participants, int32_t width, int32_t rows) {
    std::vector<PieceBuffers> buffers(size_t(participants > 0 ? participants : 1));
    const size_t pixels = size_t(width) * size_t(rows);
    for (PieceBuffers& b : buffers) {
        b.source = NewRows(pixels);
        b.filtered = NewRows(pixels);
        if (!b.source || !b.filtered) return {};
    }
    return buffers;
}

// The mapping's RGBA rows of one width, and its rows out for frames whose output is streamed
// (StreamsOutput): the same rows where a width has no streamed twin.
struct MappingRows {
    void (*in)(const uint8_t* rgba, int32_t width, YcPixel* out);
    void (*out)(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba);
    void (*out_streamed)(const YcPixel* in, int32_t width, const uint8_t* alpha_from, uint8_t* rgba);
};
// In the order of WideIsa: the widest rows each answer allows. A build without the wide twins
// (WIDEST_WORKERS: WebAssembly, arm64) is never given a wide answer.
constexpr MappingRows MAPPING_ROWS[] = {
    {RgbaRowToYcSse2, YcRowToRgbaSse2, YcRowToRgbaSse2},
#if TAVRIN_WIDE_TWINS
    {RgbaRowToYcAvx2, YcRowToRgbaAvx2, YcRowToRgbaAvx2},
    {RgbaRowToYcAvx512, YcRowToRgbaAvx512, YcRowToRgbaAvx512Streamed},
#endif
};

using BlendRows = void (*)(const YcPixel* in, YcPixel* filtered, size_t pixels, int32_t weight);
// Likewise for the amount's blend. It runs from the nearest cache at the speed of its instructions,
// so each wider twin takes about half the time of the one below it.
constexpr BlendRows BLEND_ROWS[] = {
    BlendAmount,
#if TAVRIN_WIDE_TWINS
    BlendAmountAvx2, BlendAmountAvx512,
#endif
};
static_assert(sizeof MAPPING_ROWS / sizeof MAPPING_ROWS[0] == size_t(WIDEST_WORKERS) + 1 &&
                  sizeof BLEND_ROWS / sizeof BLEND_ROWS[0] == size_t(WIDEST_WORKERS) + 1,
              "a twin for every width the workers have");

// The processor's feature word for the choice of the worker, asked once: in a virtual machine every
// CPUID traps to the hypervisor (5 us here, most of a 16x16 frame's cost and 2-3% of a 1080p frame
// on 15 threads), and the answer cannot change while the process runs.
uint32_t CpuFeatureFlagsKept() {
    static const uint32_t flags = CpuFeatureFlags();
    return flags;
}

// The worker for a frame of `width` x `height` with the kernel, by that kept answer: null where no
// worker writes the frame (both groups off, or under 3x3).
BandWorker FrameWorker(const SettledKernel& kernel, int32_t width, int32_t height) {
    if (!FrameIsFilterable(FrameView{nullptr, nullptr, width, height, width}, kernel.divisor)) return nullptr;
    return ChooseBandWorker(kernel, CpuFeatureFlagsKept);
}

// The place in the tables of widths that this frame's vector code takes: the kept answer of the
// workers under TAVRIN_MAX_ISA, and no wider than the build holds.
int WidthPlace() {
    const WideIsa chosen = ChosenWideIsa(CpuUsableWideIsaKept);
    return static_cast<int>(chosen < WIDEST_WORKERS ? chosen : WIDEST_WORKERS);
}

// The frame rows a participant's source buffer holds, from its top.
struct HeldRows {
    int32_t first, end;
};

}  // namespace

int32_t ParticipantsFor(int32_t workers) { return workers == EVERY_PROCESSOR ? AffinityProcessorCount() : workers; }

// One frame's work, shared by its participants.
struct PieceJob {
    FramePipeline& pipeline;
    BandWorker worker;
    const SettledKernel& kernel;
    int32_t amount_weight;
    const uint8_t* in;  // the RGBA frame: its rows are mapped in (unless `values`), and its alpha kept
    uint8_t* out;
    const MappingRows& rows;
    BlendRows blend;  // of the same width, or the widest below it
    std::atomic<int32_t> next_piece;  // the first piece not yet taken, when pieces are shared out
    const YcPixel* values = nullptr;  // the frame's values mapped already (stride = width), if it has them
    // A YUV frame: its planes in place of `in` and `out`, mapped by the Y4M rule; its bands and
    // pieces hold whole chroma rows.
    const YuvLayout* layout = nullptr;
    const YuvPlanes* planes_in = nullptr;
    const YuvPlanes* planes_out = nullptr;

    // Frame rows [first, end) mapped into `to` (stride = width).
    void MapIn(int32_t first, int32_t end, YcPixel* to) const {
        const int32_t width = pipeline.width_;
        if (layout) return YuvToFrameRows(*layout, *planes_in, first, end, to);
        for (int32_t y = first; y < end; ++y, to += width) rows.in(in + size_t(y) * size_t(width) * RGBA_BYTES, width, to);
    }

    // The participant's band: for YUV frames, of whole chroma rows.
    RowBand Band(int32_t index, int32_t count) const {
        const int32_t height = pipeline.height_;
        if (!layout) return MakeRowBand(index, count, height);
        const RowBand chroma = MakeRowBand(index, count, layout->chroma_height());
        const int32_t block = layout->block.height;
        return RowBand{chroma.first * block < height ? chroma.first * block : height, chroma.end * block < height ? chroma.end * block : height};
    }

    // Output rows [first, end), filtered from source rows [first - 1, end + 1), clamped to the
    // frame: the worker filters the piece's own rows of the small frame of its source rows, whose
    // first and last rows are only their neighbours (where the frame goes on beyond them) or the
    // frame's own edge rows. The rows the last piece held and this one needs move to the top of
    // the buffer; the rest are mapped, row `saved_row` from `saved` (none: -1). A piece at the
    // frame's edge with two source rows gets its last row once more as a third: the one row it
    // keeps sees the same neighbours.
    void RunPiece(PieceBuffers& buffers, int32_t first, int32_t end, int32_t saved_row, const YcPixel* saved,
                  HeldRows& held) const {
        const int32_t width = pipeline.width_, height = pipeline.height_;
        const size_t row_bytes = size_t(width) * RGBA_BYTES, row_pixels = size_t(width), yc_row_bytes = row_pixels * sizeof(YcPixel);
        YcPixel* const source = buffers.source.get();
        const int32_t top = first > 0 ? first - 1 : 0, bottom = end < height ? end + 1 : height;
        auto source_row = [&](int32_t y) { return source + size_t(y - top) * row_pixels; };
        int32_t mapped = top;
        if (held.first <= top && top < held.end) {
            if (top != held.first) memmove(source, source + size_t(top - held.first) * row_pixels, size_t(held.end - top) * yc_row_bytes);
            mapped = held.end;
        }
        // The saved row, where there is one, is the last this piece needs.
        const int32_t fresh_end = saved_row >= mapped && saved_row < bottom ? saved_row : bottom;
        if (values)
            memcpy(source_row(mapped), values + size_t(mapped) * row_pixels, size_t(fresh_end - mapped) * yc_row_bytes);
        else if (mapped < fresh_end)
            MapIn(mapped, fresh_end, source_row(mapped));
        if (fresh_end < bottom) memcpy(source_row(fresh_end), saved, yc_row_bytes);
        held = {top, bottom};
        int32_t piece_rows = bottom - top;
        if (piece_rows < 3) memcpy(source_row(bottom), source_row(bottom - 1), yc_row_bytes), piece_rows = 3;

        YcPixel* const filtered_rows = buffers.filtered.get();
        worker(kernel, FrameView{source, filtered_rows, width, piece_rows, width}, RowBand{first - top, end - top});
        // Each row blended right before its way out, while it is in the nearest cache. Rows blended
        // and mapped out in chunks of 128 to 1024 pixels, each mapped from L1, were measured no
        // faster at 1080p: the blend's time is that of its instructions.
        for (int32_t y = first; y < end; ++y) {
            YcPixel* const filtered = filtered_rows + size_t(y - top) * row_pixels;
            if (amount_weight != AMOUNT_WHOLE) blend(source_row(y), filtered, row_pixels, amount_weight);
            if (!layout)
                (pipeline.streams_output_ ? rows.out_streamed : rows.out)(filtered, width, in + size_t(y) * row_bytes,
                                                                          out + size_t(y) * row_bytes);
        }
        if (layout) FrameToYuvRows(*layout, filtered_rows + size_t(first - top) * row_pixels, first, end, *planes_out);
    }

    // An output in place: each participant takes its RowBand, piece by piece. The two rows of the
    // neighbouring bands are mapped first, and every participant then waits until all have, since
    // each overwrites its own rows; within the band the two rows a piece shares with the next are
    // kept.
    static void RunBand(int32_t index, int32_t count, void* context) {
        const PieceJob& job = *static_cast<const PieceJob*>(context);
        FramePipeline& p = job.pipeline;
        const int32_t width = p.width_, height = p.height_, piece_rows = p.piece_rows_;
        const RowBand band = job.Band(index, count);
        PieceBuffers& buffers = p.pieces_[size_t(index)];
        YcPixel* const below = buffers.source.get() + size_t(piece_rows + 2) * size_t(width);  // the row under the band

        if (!band.empty() && band.first > 0) job.MapIn(band.first - 1, band.first, buffers.source.get());
        if (!band.empty() && band.end < height) job.MapIn(band.end, band.end + 1, below);
        p.pool_.ArriveAndWait();
        HeldRows held = {band.first > 0 ? band.first - 1 : band.first, band.first};
        for (int32_t first = band.first; first < band.end; first += piece_rows)
            job.RunPiece(buffers, first, band.end - first < piece_rows ? band.end : first + piece_rows, band.end, below, held);
    }

    // An output apart from the input: a participant that is free takes the next run of pieces
    // that nobody has, in order, so that one that starts late, or loses its processor to another
    // thread of the host, leaves its share to the others instead of holding up the frame, and one
    // that comes only after they are all taken is not waited for (WorkerPool::RunAsTheyCome). A
    // run is a share of the pieces left (RUN_SHARE), at least one: within it the participant keeps
    // the two rows each piece shares with the next instead of mapping them again, and towards the
    // frame's end the runs shrink to single pieces, so that those done first wait for little.
    static void RunSharedPieces(int32_t index, int32_t count, void* context) {
        PieceJob& job = *static_cast<PieceJob*>(context);
        FramePipeline& p = job.pipeline;
        const int32_t height = p.height_, piece_rows = p.piece_rows_;
        const int32_t pieces = height / piece_rows + (height % piece_rows != 0);
        PieceBuffers& buffers = p.pieces_[size_t(index)];
        HeldRows held = {0, 0};
        for (int32_t k = job.next_piece.load(std::memory_order_relaxed); k < pieces;) {
            const int32_t left = pieces - k, run = left / (RUN_SHARE * count) > 1 ? left / (RUN_SHARE * count) : 1;
            if (!job.next_piece.compare_exchange_weak(k, k + run, std::memory_order_relaxed)) continue;
            for (const int32_t end = k + run; k < end; ++k) {
                const int32_t first = k * piece_rows;
                job.RunPiece(buffers, first, height - first < piece_rows ? height : first + piece_rows, -1, nullptr, held);
            }
            k = job.next_piece.load(std::memory_order_relaxed);
        }
    }
};

void FramePipeline::LineAlignedDelete::operator()(YcPixel* rows) const { ::operator delete[](rows, LINE_ALIGNMENT); }

FramePipeline::FramePipeline(int32_t width, int32_t height, int32_t participants, int32_t piece_rows,
                             std::vector<PieceBuffers> buffers)
    : width_(width), height_(height), pool_(participants), piece_rows_(piece_rows), pieces_(std::move(buffers)),
      streams_output_(StreamsOutput(width, height)) {}

// Sizes are not assumed to follow any rule (multiples of 8, at most 2048): an empty size is
// refused, and so is one whose input and output frames could not both exist in the largest
// address space of the processor (the user half of 57-bit addresses), though the pipeline's own
// buffers hold rows only.
constexpr uint64_t ADDRESS_SPACE_BYTES = uint64_t{1} << 56;

std::unique_ptr<FramePipeline> FramePipeline::Make(uint32_t width, uint32_t height, int32_t participants) {
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return nullptr;
    size_t frame_bytes = 0;
    if (__builtin_mul_overflow(size_t{width} * RGBA_BYTES, size_t{height}, &frame_bytes) ||
        uint64_t{frame_bytes} > ADDRESS_SPACE_BYTES / 2)
        return nullptr;
    try {
        const int32_t piece_rows = PieceRows(int32_t(width), int32_t(height), participants);
        size_t piece_bytes = 0;
        if (__builtin_mul_overflow(size_t{width} * sizeof(YcPixel), size_t(piece_rows + PIECE_EXTRA_ROWS), &piece_bytes) ||
            piece_bytes > size_t(PTRDIFF_MAX) / 2)
            return nullptr;
        std::vector<PieceBuffers> buffers = MakePieceBuffers(participants, int32_t(width), piece_rows + PIECE_EXTRA_ROWS);
        if (buffers.empty()) return nullptr;
        return std::unique_ptr<FramePipeline>(
            new FramePipeline(int32_t(width), int32_t(height), participants, piece_rows, std::move(buffers)));
    } catch (...) {
        return nullptr;
    }
}

void FramePipeline::Resize(int32_t participants) {
    const int32_t rows = PieceRows(width_, height_, participants);
    if (participants > int32_t(pieces_.size()) || rows != piece_rows_) {
        std::vector<PieceBuffers> fresh = MakePieceBuffers(participants, width_, rows + PIECE_EXTRA_ROWS);
        if (!fresh.empty()) pieces_.swap(fresh), piece_rows_ = rows;
    }
    pool_.Resize(participants < int32_t(pieces_.size()) ? participants : int32_t(pieces_.size()));
}

void FramePipeline::FilterRgba(const FrameSettings& settings, const uint8_t* in, uint8_t* out) {
    FilterPieces(settings, nullptr, in, out);
}

void FramePipeline::FilterMapped(const FrameSettings& settings, const YcPixel* mapped, const uint8_t* alpha_from,
                                 uint8_t* out) {
    FilterPieces(settings, mapped, alpha_from, out);
}

void FramePipeline::FilterPieces(const FrameSettings& settings, const YcPixel* values, const uint8_t* in, uint8_t* out) {
    const size_t frame_bytes = size_t(width_) * size_t(height_) * RGBA_BYTES;
    const BandWorker worker = FrameWorker(settings.kernel, width_, height_);
    if (!worker) {
        // frei0r's output buffer, say, is the host's and uninitialised: the frame is copied.
        if (in != out) memmove(out, in, frame_bytes);
        return;
    }
    // The mapping's width and the blend's are chosen per frame by the rule and the kept answer of
    // the workers. Frames of values mapped already are never in place (`out` is apart from them).
    const bool overlapping = !values && in < out + frame_bytes && out < in + frame_bytes;
    const int place = WidthPlace();
    PieceJob job{*this, worker, settings.kernel, settings.amount_weight, in, out, MAPPING_ROWS[place], BLEND_ROWS[place], {0}, values};
    if (overlapping)
        pool_.Run(PieceJob::RunBand, &job);
    else
        pool_.RunAsTheyCome(PieceJob::RunSharedPieces, &job);
}

bool FramePipeline::FilterFrame(const SettledKernel& kernel, const FrameView& frame) {
    struct Job {
        BandWorker worker;
        const SettledKernel& kernel;
        const FrameView& frame;
    } job{frame.stride >= frame.width ? FrameWorker(kernel, frame.width, frame.height) : nullptr, kernel, frame};
    if (!job.worker) return false;
    pool_.Run(
        [](int32_t index, int32_t count, void* context) {
            const Job& j = *static_cast<const Job*>(context);
            j.worker(j.kernel, j.frame, MakeRowBand(index, count, j.frame.height));
        },
        &job);
    return true;
}

namespace {

// Copies the planes of a frame that no worker writes, where the output is apart.
void CopyPlanes(const YuvLayout& f, const YuvPlanes& in, const YuvPlanes& out) {
    const size_t bytes = size_t(f.bits / 8);
    const YuvPlane* from[3] = {&in.y, &in.cb, &in.cr};
    const YuvPlane* to[3] = {&out.y, &out.cb, &out.cr};
    for (int p = 0; p < 3; ++p) {
        const int32_t rows = p == 0 ? f.height : f.chroma_height();
        // From a row's first sample to its last: where planes interleave, the bytes between belong
        // to the others, and come from the same frame.
        const size_t samples = size_t(p == 0 ? f.width : f.chroma_width());
        const size_t row_bytes = bytes * ((samples - 1) * size_t(from[p]->pitch) + 1);
        for (int32_t y = 0; y < rows; ++y)
            if (from[p]->data + ptrdiff_t(y) * from[p]->stride != to[p]->data + ptrdiff_t(y) * to[p]->stride)
                memmove(to[p]->data + ptrdiff_t(y) * to[p]->stride, from[p]->data + ptrdiff_t(y) * from[p]->stride, row_bytes);
    }
}

}  // namespace

bool FramePipeline::FilterYuv(const FrameSettings& settings, const YuvLayout& layout, const YuvPlanes& in,
                              const YuvPlanes& out) {
    const BandWorker worker = FrameWorker(settings.kernel, width_, height_);
    if (!worker || layout.width != width_ || layout.height != height_) {
        CopyPlanes(layout, in, out);
        return true;
    }
    // Bands and pieces of whole chroma rows: a piece's rows are an even number, or the frame's.
    const int place = WidthPlace();
    PieceJob job{*this, worker, settings.kernel, settings.amount_weight, nullptr, nullptr, MAPPING_ROWS[place], BLEND_ROWS[place], {0}};
    job.layout = &layout, job.planes_in = &in, job.planes_out = &out;
    pool_.Run(PieceJob::RunBand, &job);
    return true;
}
