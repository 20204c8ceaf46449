#include "tools/host/y4m.h"

#include <stdlib.h>

#include <sstream>

#include "shared/host_error.h"
#include "shared/picture.h"

namespace {

struct ColourSpace {
    const char* tag;
    int32_t bits;
    bool chroma_420;
};

// The colour spaces that carry 8- or 16-bit 4:4:4 or 4:2:0 planes; no C tag means 420jpeg.
const ColourSpace COLOUR_SPACES[] = {
    {"420jpeg", 8, true}, {"420paldv", 8, true}, {"420mpeg2", 8, true}, {"420", 8, true},
    {"444", 8, false},    {"420p16", 16, true},  {"444p16", 16, false},
};

int32_t ParseDimension(const std::string& token, const std::string& source) {
    const std::string digits = token.substr(1);
    char* end = nullptr;
    const long v = strtol(digits.c_str(), &end, 10);
    if (digits.empty() || *end != '\0' || digits[0] == '-' || digits[0] == '+' || v < 1 || v > 65535)
        throw HostError(source + ": broken Y4M header: bad size " + token);
    return int32_t(v);
}

int32_t Sample(const uint8_t* plane, int32_t bits, size_t index) {
    return bits == 8 ? plane[index] : plane[2 * index] | (plane[2 * index + 1] << 8);
}

void StoreSample(uint8_t* plane, int32_t bits, size_t index, int32_t sample) {
    if (bits == 8) {
        plane[index] = uint8_t(sample);
    } else {
        plane[2 * index] = uint8_t(sample);
        plane[2 * index + 1] = uint8_t(sample >> 8);
    }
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
    if (int64_t{f.width} * f.height > MAX_FRAME_PIXELS)
        throw HostError(source + ": Y4M frames of " + std::to_string(f.width) + "x" + std::to_string(f.height) +
                        " are too large");
    const ColourSpace* space = nullptr;
    for (const ColourSpace& c : COLOUR_SPACES)
        if (colour == c.tag) space = &c;
    if (!space)
        throw HostError(source + ": Y4M colour space C" + colour +
                        " is not supported (8- or 16-bit 4:4:4 or 4:2:0: C444, C420jpeg, C444p16, C420p16, ...)");
    f.bits = space->bits;
    f.chroma_420 = space->chroma_420;
    f.mapping = Y4mSampleMapping(f.bits, f.full_range);
    return f;
}

void CheckY4mFrameHeader(const std::string& line, const std::string& source, int64_t frame_number) {
    if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' '))
        throw HostError(source + ": frame " + std::to_string(frame_number) + " does not start with FRAME");
}

void Y4mToFrame(const Y4mFormat& f, const uint8_t* data, YcPixel* frame) {
    const size_t bytes = size_t(f.bits / 8);
    const int32_t cw = f.chroma_width(), ch = f.chroma_height();
    const uint8_t* y_plane = data;
    const uint8_t* cb_plane = y_plane + size_t(f.width) * f.height * bytes;
    const uint8_t* cr_plane = cb_plane + size_t(cw) * ch * bytes;
    const int32_t shift = f.chroma_420 ? 1 : 0;
    for (int32_t y = 0; y < f.height; ++y) {
        for (int32_t x = 0; x < f.width; ++x) {
            const size_t c = size_t(y >> shift) * cw + size_t(x >> shift);
            YcPixel& p = frame[size_t(y) * f.width + x];
            p.y = SampleToValue(Sample(y_plane, f.bits, size_t(y) * f.width + x), f.mapping.luma);
            p.cb = SampleToValue(Sample(cb_plane, f.bits, c), f.mapping.chroma);
            p.cr = SampleToValue(Sample(cr_plane, f.bits, c), f.mapping.chroma);
        }
    }
}

void FrameToY4m(const Y4mFormat& f, const YcPixel* frame, uint8_t* data) {
    const size_t bytes = size_t(f.bits / 8);
    const int32_t cw = f.chroma_width(), ch = f.chroma_height();
    const SampleMapping& m = f.mapping;
    uint8_t* y_plane = data;
    uint8_t* chroma_planes[2] = {y_plane + size_t(f.width) * f.height * bytes, nullptr};
    chroma_planes[1] = chroma_planes[0] + size_t(cw) * ch * bytes;
    for (size_t i = 0; i < size_t(f.width) * f.height; ++i)
        StoreSample(y_plane, f.bits, i, ValueToSample(frame[i].y, 1, m.luma, m.max_sample));

    const int32_t block = f.chroma_420 ? 2 : 1;
    int16_t YcPixel::*const channels[2] = {&YcPixel::cb, &YcPixel::cr};
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t cy = 0; cy < ch; ++cy) {
            for (int32_t cx = 0; cx < cw; ++cx) {
                int32_t sum = 0, count = 0;
                for (int32_t y = cy * block; y < cy * block + block && y < f.height; ++y) {
                    for (int32_t x = cx * block; x < cx * block + block && x < f.width; ++x) {
                        sum += frame[size_t(y) * f.width + x].*channels[c];
                        ++count;
                    }
                }
                StoreSample(chroma_planes[c], f.bits, size_t(cy) * cw + cx, ValueToSample(sum, count, m.chroma, m.max_sample));
            }
        }
    }
}
