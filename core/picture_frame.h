// A whole picture to a frame of its size (stride = width) and back, by the RGB mapping
// (core/rgb_yc.h); the way back keeps the picture's alpha.
#pragma once

#include "core/frame.h"
#include "shared/picture.h"

void PictureToFrame(const Picture& picture, YcPixel* frame);
void FrameToPicture(const YcPixel* frame, Picture& picture);
