/*
 * Turns a Y4M header line into a Y4mFormat and converts single frames between Y4M plane data and
 * YcPixel rows. The parsed format drives all later steps: its size, bits and chroma block fix a
 * frame's byte count, the start of its planes and the layout given to the row converters. No
 * buffer length is checked here, so data must hold frame_bytes() bytes.
 */
#include "tools/host/y4m.h"

#include <stdlib.h>

#include <sstream>

#include "shared/host_error.h"
#include "shared/picture.h"

namespace {

struct ColourSpace {
    const char* tag;
    int32_t bits;
    ChromaBlock block;
};

// The colour spaces that carry 8- or 16-bit 4:4:4, 4:2:2 or 4:2:0 planes; no C tag means 420jpeg.
const ColourSpace COLOUR_SPACES[] = {
    {"420jpeg", 8, CHROMA_420}, {"420paldv", 8, CHROMA_420}, {"420mpeg2", 8, CHROMA_420}, {"420", 8, CHROMA_420},
    {"422", 8, CHROMA_422},     {"444", 8, CHROMA_444},      {"420p16", 16, CHROMA_420}, {"422p16", 16, CHROMA_422},
    {"444p16", 16, CHROMA_444},
};

int32_t ParseDimension(const std::string& token, const std::string& source) {
    const std::string digits = token.substr(1);
    char* end = nullptr;
    const long v = strtol(digits.c_str(), &end, 10);
    // strtol accepts a sign, so W+640 is refused by hand. W640x stops at the x, and an overflowing
    // number comes back as LONG_MAX, above 65535.
    if (digits.empty() || *end != '\0' || digits[0] == '-' || digits[0] == '+' || v < 1 || v > 65535)
        throw HostError(source + ": broken Y4M header: bad size " + token);
    return int32_t(v);
}

// The planes of one frame's data, one after the other.
YuvPlanes Planes(const Y4mFormat& f, uint8_t* data) {
    // Rows are packed without padding. For 640x480 8-bit 4:2:0, Cb starts at byte 307200 and Cr at
    // 384000.
    const ptrdiff_t bytes = f.bits / 8, luma = ptrdiff_t(f.width) * bytes, chroma = ptrdiff_t(f.chroma_width()) * bytes;
    uint8_t* const cb = data + luma * f.height;
    uint8_t* const cr = cb + chroma * f.chroma_height();
    return YuvPlanes{{data, luma}, {cb, chroma}, {cr, chroma}};
}

}  // namespace

size_t Y4mFormat::frame_bytes() const {
    const size_t samples = size_t(width) * size_t(height) + 2 * size_t(chroma_width()) * size_t(chroma_height());
    return samples * size_t(bits / 8);
}

Y4mFormat ParseY4mHeader(const std::string& line, const std::string& source) {
    std::istringstream in(line);
    std::string token;
    if (!(in >> token) || token != Y4M_MAGIC) throw HostError(source + ": not a Y4M stream");
    Y4mFormat f;
    std::string colour = "420jpeg";
    // Tokens may come in any order, and a repeated one overrides the earlier.
    while (in >> token) {
        switch (token[0]) {
        case 'W': f.width = ParseDimension(token, source); break;
        case 'H': f.height = ParseDimension(token, source); break;
        case 'C': colour = token.substr(1); break;
        case 'X':
            if (token == "XCOLORRANGE=FULL") f.full_range = true;
            if (token == "XCOLORRANGE=LIMITED") f.full_range = false;
            break;
        default: break;  // frame rate, interlacing, aspect: carried over unchanged with the header
        }
    }
    if (f.width == 0 || f.height == 0) throw HostError(source + ": broken Y4M header: no W or no H");
    // The product needs 64 bits: 65535 x 65535 passes ParseDimension but overflows int32_t.
    if (int64_t{f.width} * f.height > MAX_FRAME_PIXELS)
        throw HostError(source + ": Y4M frames of " + std::to_string(f.width) + "x" + std::to_string(f.height) +
                        " are too large");
    const ColourSpace* space = nullptr;
    // Tags must match whole, so 420p10 is refused rather than read as 420.
    for (const ColourSpace& c : COLOUR_SPACES)
        if (colour == c.tag) space = &c;
    if (!space)
        throw HostError(source + ": Y4M colour space C" + colour +
                        " is not supported (8- or 16-bit 4:4:4, 4:2:2 or 4:2:0: C444, C422, C420jpeg, C444p16, C422p16, C420p16, ...)");
    f.bits = space->bits;
    f.block = space->block;
    // Set after the loop, since it depends on both the C and the X tokens.
    f.mapping = Y4mSampleMapping(f.bits, f.full_range);
    return f;
}

void CheckY4mFrameHeader(const std::string& line, const std::string& source, int64_t frame_number) {
    // FRAME must end the line or be followed by a space, so FRAMES fails.
    if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' '))
        throw HostError(source + ": frame " + std::to_string(frame_number) + " does not start with FRAME");
}

void Y4mToFrame(const Y4mFormat& f, const uint8_t* data, YcPixel* frame) {
    // Planes serves both directions and takes a writable pointer, hence the cast.
    YuvToFrameRows(f.layout(), Planes(f, const_cast<uint8_t*>(data)), 0, f.height, frame);
}

void FrameToY4m(const Y4mFormat& f, const YcPixel* frame, uint8_t* data) {
    FrameToYuvRows(f.layout(), frame, 0, f.height, Planes(f, data));
}
