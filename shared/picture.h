// Pictures: PNG, JPEG or BMP in, PNG out (their frames: core/rgb_yc.h).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct Picture {
    int32_t width = 0, height = 0;
    int32_t channels = 3;  // 3: RGB; 4: RGB and an alpha that is carried over unfiltered
    std::vector<uint8_t> pixels;
};

// The largest frame taken, a picture or tavrin-host's video: 8K video fits, and two frames of it
// fit a 32-bit process.
inline const int64_t MAX_FRAME_PIXELS = int64_t{1} << 26;

// The largest picture file read: far beyond any picture of MAX_FRAME_PIXELS in these formats.
inline const size_t PICTURE_FILE_LIMIT = size_t(256) << 20;

// The first bytes of a Y4M stream: video, which tavrin-host apply reads on a path of its own. The
// decoder refuses it with the way there, wherever only pictures are taken.
inline const char Y4M_MAGIC[] = "YUV4MPEG2";

// `also_taken` ends the message for bytes that are no picture with what else the caller would have
// taken (tavrin-host apply: ", nor a Y4M stream").
Picture DecodePicture(const std::vector<uint8_t>& bytes, const std::string& source, const std::string& also_taken = "");
std::vector<uint8_t> EncodePng(const Picture& picture);

void DropAlpha(Picture& picture);
