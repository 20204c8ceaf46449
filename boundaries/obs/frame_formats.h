// How each of OBS's frame layouts meets the pipeline: packed RGB through its RGBA entry, 8-bit YUV
// through its Y4M entry with each plane where the layout keeps it. Free of libobs's calls, so that
// the test program can hand it frames of every layout it takes.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include <media-io/video-io.h>

#include "pipeline/frame_pipeline.h"

// A frame as OBS hands it: its planes, their bytes per row, its size and layout.
struct ObsFrame {
    uint8_t* const* data;
    const uint32_t* linesize;
    uint32_t width, height;
    video_format format;
    bool full_range;
};

enum class FrameOutcome {
    Filtered,
    NotTaken,    // a layout the filter does not take: passed through
    Malformed,   // a plane missing, or rows too short for the frame's width: passed through
    NoMemory,    // no pipeline or buffers for the frame's size: passed through
};

// Whether the filter takes frames of `format`.
bool TakesFormat(video_format format);

// One filter's frames: the pipeline for the size in force and the RGBA rows a frame of another
// channel order passes through. One frame at a time.
class ObsFrames {
public:
    explicit ObsFrames(int32_t participants) : participants_(participants) {}

    // Filters `frame` in place; anything but Filtered leaves it as it was.
    FrameOutcome Filter(const FrameSettings& settings, const ObsFrame& frame);

    void Resize(int32_t participants);

private:
    bool Fit(uint32_t width, uint32_t height);

    int32_t participants_;
    std::unique_ptr<FramePipeline> pipeline_;
    uint32_t width_ = 0, height_ = 0;
    std::vector<uint8_t> rgba_;
};
