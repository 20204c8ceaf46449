#include "boundaries/obs/frame_formats.h"

#include <emmintrin.h>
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

// Whether the plane that holds `place` is there with rows long enough for `samples` of it.
bool Holds(const ObsFrame& frame, const Place& place, uint32_t samples) {
    return frame.data[place.plane] && uint64_t{frame.linesize[place.plane]} >= place.offset + (uint64_t{samples} - 1) * place.pitch + 1;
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

// BGRA <-> RGBA in place: bytes 0 and 2 of every pixel trade places, four pixels at a time (SSE2
// is x86-64's baseline).
uint32_t SwapRedBlue(uint32_t p) { return (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16); }

void SwapRedBlue(uint8_t* pixels, size_t count) {
    const __m128i keep = _mm_set1_epi32(int32_t(0xff00ff00u)), low = _mm_set1_epi32(0xff);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(pixels + 4 * i);
        const __m128i p = _mm_loadu_si128(at);
        const __m128i moved = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), low), _mm_slli_epi32(_mm_and_si128(p, low), 16));
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(p, keep), moved));
    }
    for (; i < count; ++i) {
        uint32_t p;
        memcpy(&p, pixels + 4 * i, 4);
        p = SwapRedBlue(p);
        memcpy(pixels + 4 * i, &p, 4);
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
    if (frame.width == 0 || frame.height == 0) return FrameOutcome::Malformed;
    const uint32_t chroma_width = yuv ? (frame.width + uint32_t(yuv->block.width) - 1) / uint32_t(yuv->block.width) : 0;
    if (rgb ? !Holds(frame, Place{0, rgb->bytes - 1, rgb->bytes}, frame.width)  // up to the last pixel's last byte
            : !Holds(frame, yuv->y, frame.width) || !Holds(frame, yuv->cb, chroma_width) || !Holds(frame, yuv->cr, chroma_width))
        return FrameOutcome::Malformed;
    try {
        if (!Fit(frame.width, frame.height)) return FrameOutcome::NoMemory;
        if (yuv) {
            const YuvLayout layout{int32_t(frame.width), int32_t(frame.height), 8, yuv->block, Y4mSampleMapping(8, frame.full_range)};
            const YuvPlanes planes{PlaneAt(frame, yuv->y), PlaneAt(frame, yuv->cb), PlaneAt(frame, yuv->cr)};
            return pipeline_->FilterYuv(settings, layout, planes, planes) ? FrameOutcome::Filtered : FrameOutcome::NoMemory;
        }
        const size_t row = size_t(frame.width) * 4;
        // Four-byte pixels in rows of their own width are filtered where they are, red and blue
        // swapped into place and back; any other frame through RGBA rows apart.
        if (rgb->bytes == 4 && frame.linesize[0] == row) {
            const bool swapped = rgb->r != 0;
            if (swapped) SwapRedBlue(frame.data[0], size_t(frame.width) * frame.height);
            pipeline_->FilterRgba(settings, frame.data[0], frame.data[0]);
            if (swapped) SwapRedBlue(frame.data[0], size_t(frame.width) * frame.height);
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
