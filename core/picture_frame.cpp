/*
 * Maps a whole picture in one call, as a single row of width x height pixels.
 */
#include "core/picture_frame.h"

#include "core/rgb_yc.h"

void PictureToFrame(const Picture& p, YcPixel* frame) {
    RgbRowToYc(p.pixels.data(), p.channels, p.width * p.height, frame);  // rows are contiguous
}

// The caller sizes p.pixels beforehand; nothing here allocates.
void FrameToPicture(const YcPixel* frame, Picture& p) {
    YcRowToRgb(frame, p.width * p.height, p.pixels.data(), p.channels);
}
