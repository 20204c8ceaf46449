// Y4M streams: the header, and one frame's planes to and from the host's frame (stride = width),
// by the Y4M rule (core/yuv_planes.h). Supported: 8-bit and 16-bit samples (16-bit little-endian),
// 4:4:4, 4:2:2 and 4:2:0.
#pragma once

#include <stdint.h>

#include <string>

#include "core/yuv_planes.h"

struct Y4mFormat {
    int32_t width = 0, height = 0;
    int32_t bits = 8;
    ChromaBlock block = CHROMA_420;
    bool full_range = false;
    SampleMapping mapping{};

    YuvLayout layout() const { return YuvLayout{width, height, bits, block, mapping}; }
    int32_t chroma_width() const { return layout().chroma_width(); }
    int32_t chroma_height() const { return layout().chroma_height(); }
    size_t frame_bytes() const;
};

inline const size_t Y4M_LINE_LIMIT = 4096;

// The header line without its '\n'; a HostError naming `source` for anything not understood.
Y4mFormat ParseY4mHeader(const std::string& line, const std::string& source);
// A frame header line ("FRAME" and optional parameters); a HostError otherwise.
void CheckY4mFrameHeader(const std::string& line, const std::string& source, int64_t frame_number);

void Y4mToFrame(const Y4mFormat& format, const uint8_t* data, YcPixel* frame);
void FrameToY4m(const Y4mFormat& format, const YcPixel* frame, uint8_t* data);
