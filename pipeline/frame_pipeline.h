// The frame pipeline for every host that hands over RGBA frames: map in, filter, amount, map out,
// by pieces of rows small enough for a core's L2, on a pool of its own. A host is its parameters,
// settled into FrameSettings, and one call per frame.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "core/frame.h"
#include "core/kernel.h"
#include "core/yuv_planes.h"
#include "shared/worker_pool.h"

struct FrameSettings {
    SettledKernel kernel;
    int32_t amount_weight;  // core/amount.h: AMOUNT_WHOLE leaves the filtered values as they are
};

// The participants a `workers` setting (pipeline/parameters.h) stands for: EVERY_PROCESSOR is every
// processor of the affinity mask.
int32_t ParticipantsFor(int32_t workers);

class FramePipeline {
public:
    // A pipeline for frames of `width` x `height` on `participants` (the caller and the pool's
    // threads). Every allocation happens here, so that a frame cannot fail: null for an empty size,
    // one whose frames could not exist in any address space, or when memory runs out.
    static std::unique_ptr<FramePipeline> Make(uint32_t width, uint32_t height, int32_t participants);

    // The pool for `participants`, with buffers for each. Out of memory for new buffers, the pool
    // keeps the pieces it has and the participants it has buffers for.
    void Resize(int32_t participants);
    int32_t participants() const { return pool_.participants(); }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // Filters one frame of RGBA pixels (stride = width) from `in` into `out`, which may be the same
    // buffer. The alpha bytes pass unchanged. A frame that no worker would write (both groups off,
    // or under 3x3) is copied as it is.
    void FilterRgba(const FrameSettings& settings, const uint8_t* in, uint8_t* out);

    // The same for a frame whose values a host keeps mapped already (`mapped`, stride = width: a
    // picture filtered again and again), into RGBA rows of `out` with the alpha of `alpha_from`,
    // an RGBA frame apart from `out`: the way in is a copy of the values. The playground's picture.
    void FilterMapped(const FrameSettings& settings, const YcPixel* mapped, const uint8_t* alpha_from, uint8_t* out);

    // Filters one frame of YUV planes of the pipeline's size by the Y4M rule (core/yuv_planes.h)
    // from `in` into `out`, which may be the same planes: mapped in, filtered, blended and mapped
    // back piece by piece, as RGBA frames are, in bands and pieces of whole chroma rows. It needs
    // no buffer beyond the pieces', so it always succeeds (true).
    bool FilterYuv(const FrameSettings& settings, const YuvLayout& layout, const YuvPlanes& in, const YuvPlanes& out);

    // Filters a frame of YcPixel values of any size from its source into its target, in row bands
    // on the pool: the core alone, for the playground's bit-identity test. False, with the target
    // as it was, where no worker writes the frame.
    bool FilterFrame(const SettledKernel& kernel, const FrameView& frame);

    // One participant's buffers: a piece's source rows with the rows around it, and the filtered
    // rows, each from the start of a cache line. Public for the piece routines only.
    struct LineAlignedDelete {
        void operator()(YcPixel* rows) const;
    };
    using Rows = std::unique_ptr<YcPixel[], LineAlignedDelete>;
    struct PieceBuffers {
        Rows source, filtered;
    };

private:
    FramePipeline(int32_t width, int32_t height, int32_t participants, int32_t piece_rows, std::vector<PieceBuffers> buffers);
    friend struct PieceJob;

    // FilterRgba's and FilterMapped's pieces: from `values` where the host has them, else mapped
    // from `in`, whose alpha the output keeps.
    void FilterPieces(const FrameSettings& settings, const YcPixel* values, const uint8_t* in, uint8_t* out);

    const int32_t width_, height_;
    WorkerPool pool_;
    int32_t piece_rows_;
    std::vector<PieceBuffers> pieces_;  // one set per participant the pool may have
    const bool streams_output_;         // for the frame size
};
