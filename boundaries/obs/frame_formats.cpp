#include "boundaries/obs/frame_formats.h"

#include <string.h>

namespace {

// Packed RGB: the bytes of a pixel and where red, green and blue sit in it. A fourth byte (alpha,
// or BGRX's unused one) passes unchanged.
struct PackedRgb {
    video_format format;
    int32_t bytes, r, g, b;
};
constexpr PackedRgb PACKED_RGB[] = {
    {VIDEO_FORMAT_RGBA, 4, 0, 1, 2},
    {VIDEO_FORMAT_BGRA, 4, 2, 1, 0},
    {VIDEO_FORMAT_BGRX, 4, 2, 1, 0},
    {VIDEO_FORMAT_BGR3, 3, 2, 1, 0},
};

// 8-bit YUV: the chroma block, and for Y, Cb and Cr the plane that holds them, the byte of the
// row's first sample and the bytes from one sample to the next. An alpha plane is left alone.
struct Place {
    int32_t plane, offset, pitch;
};
struct YuvFormat {
    video_format format;
    ChromaBlock block;
    Place y, cb, cr;
};
constexpr Place PLANAR_Y{0, 0, 1}, PLANAR_CB{1, 0, 1}, PLANAR_CR{2, 0, 1};
constexpr YuvFormat YUV_FORMATS[] = {
    {VIDEO_FORMAT_I420, CHROMA_420, PLANAR_Y, PLANAR_CB, PLANAR_CR},
    {VIDEO_FORMAT_I40A, CHROMA_420, PLANAR_Y, PLANAR_CB, PLANAR_CR},
    {VIDEO_FORMAT_NV12, CHROMA_420, PLANAR_Y, {1, 0, 2}, {1, 1, 2}},
    {VIDEO_FORMAT_I422, CHROMA_422, PLANAR_Y, PLANAR_CB, PLANAR_CR},
    {VIDEO_FORMAT_I42A, CHROMA_422, PLANAR_Y, PLANAR_CB, PLANAR_CR},
    {VIDEO_FORMAT_YUY2, CHROMA_422, {0, 0, 2}, {0, 1, 4}, {0, 3, 4}},
    {VIDEO_FORMAT_UYVY, CHROMA_422, {0, 1, 2}, {0, 0, 4}, {0, 2, 4}},
    {VIDEO_FORMAT_YVYU, CHROMA_422, {0, 0, 2}, {0, 3, 4}, {0, 1, 4}},
    {VIDEO_FORMAT_I444, CHROMA_444, PLANAR_Y, PLANAR_CB, PLANAR_CR},
    {VIDEO_FORMAT_YUVA, CHROMA_444, PLANAR_Y, PLANAR_CB, PLANAR_CR},
};

const PackedRgb* FindRgb(video_format format) {
    for (const PackedRgb& row : PACKED_RGB)
        if (row.format == format) return &row;
    return nullptr;
}

const YuvFormat* FindYuv(video_format format) {
    for (const YuvFormat& row : YUV_FORMATS)
        if (row.format == format) return &row;
    return nullptr;
}

YuvPlane PlaneAt(const ObsFrame& frame, const Place& place) {
    return YuvPlane{frame.data[place.plane] + place.offset, ptrdiff_t(frame.linesize[place.plane]), place.pitch};
}

// Rows of `from` (`bytes` a pixel, rows `from_stride` apart) into rows of `to`, each byte of a
// pixel to its place in `order` of the other; the fourth byte of RGBA that a 3-byte pixel lacks is
// opaque, and goes nowhere on the way back.
void Reorder(const uint8_t* from, size_t from_stride, int32_t from_bytes, uint8_t* to, size_t to_stride, int32_t to_bytes,
             const int32_t (&order)[4], bool into_rgba, uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = from + y * from_stride;
        uint8_t* d = to + y * to_stride;
        for (uint32_t x = 0; x < width; ++x, s += from_bytes, d += to_bytes) {
            for (int32_t c = 0; c < 3; ++c) {
                if (into_rgba) d[c] = s[order[c]];
                else d[order[c]] = s[c];
            }
            if (into_rgba) d[3] = from_bytes == 4 ? s[order[3]] : 0xff;
            else if (to_bytes == 4) d[order[3]] = s[3];
        }
    }
}

}  // namespace

bool TakesFormat(video_format format) { return FindRgb(format) || FindYuv(format); }

void ObsFrames::Resize(int32_t participants) {
    participants_ = participants;
    if (pipeline_) pipeline_->Resize(participants);
}

bool ObsFrames::Fit(uint32_t width, uint32_t height) {
    if (pipeline_ && width == width_ && height == height_) return true;
    pipeline_.reset();
    width_ = height_ = 0;
    pipeline_ = FramePipeline::Make(width, height, participants_);
    if (!pipeline_) return false;
    width_ = width, height_ = height;
    return true;
}

FrameOutcome ObsFrames::Filter(const FrameSettings& settings, const ObsFrame& frame) {
    const PackedRgb* rgb = FindRgb(frame.format);
    const YuvFormat* yuv = rgb ? nullptr : FindYuv(frame.format);
    if (!rgb && !yuv) return FrameOutcome::NotTaken;
    try {
        if (!Fit(frame.width, frame.height)) return FrameOutcome::NoMemory;
        if (yuv) {
            const YuvLayout layout{int32_t(frame.width), int32_t(frame.height), 8, yuv->block, Y4mSampleMapping(8, frame.full_range)};
            const YuvPlanes planes{PlaneAt(frame, yuv->y), PlaneAt(frame, yuv->cb), PlaneAt(frame, yuv->cr)};
            return pipeline_->FilterYuv(settings, layout, planes, planes) ? FrameOutcome::Filtered : FrameOutcome::NoMemory;
        }
        const size_t row = size_t(frame.width) * 4;
        if (rgb->format == VIDEO_FORMAT_RGBA && frame.linesize[0] == row) {
            pipeline_->FilterRgba(settings, frame.data[0], frame.data[0]);
            return FrameOutcome::Filtered;
        }
        rgba_.resize(row * frame.height);
        const int32_t order[4] = {rgb->r, rgb->g, rgb->b, 3};
        Reorder(frame.data[0], frame.linesize[0], rgb->bytes, rgba_.data(), row, 4, order, true, frame.width, frame.height);
        pipeline_->FilterRgba(settings, rgba_.data(), rgba_.data());
        Reorder(rgba_.data(), row, 4, frame.data[0], frame.linesize[0], rgb->bytes, order, false, frame.width, frame.height);
        return FrameOutcome::Filtered;
    } catch (...) {
        return FrameOutcome::NoMemory;
    }
}
