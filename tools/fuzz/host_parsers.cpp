// The fuzzer for the stand-in host's own input: Y4M streams, the apply command's option words and
// picture files. The first byte picks the parser, the rest is its input. A parser may refuse the
// input with a HostError (that is the one way the host fails); anything else aborts the round:
//  - a sanitizer report (every buffer is exactly as large as the parser is told it is);
//  - another exception escaping;
//  - an accepted input whose result breaks what the host promises about it:
//    Y4M: the header's size within limits, an 8-bit frame back bit for bit through the host's
//    frame (16-bit within half a 12-bit step), and any frame, whatever its values, written as
//    samples the plainly computed averaging and rounding give;
//    options: every whole number as a plain decimal reading gives it, every refusal a real fault
//    of the words, and the words that are not options left in their order;
//    pictures: within the size limit, and written as PNG and read back unchanged.
#include <stb_image.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shared/host_error.h"
#include "core/yuv_planes.h"
#include "tools/host/y4m.h"
#include "shared/control_options.h"
#include "core/picture_frame.h"
#include "shared/picture.h"
#include "shared/controls.h"

#define FUZZ_NAME "fuzz_host"
#include "tools/fuzz/require.h"

namespace {

// ---- Y4M ----------------------------------------------------------------------------------------

// The stream as the apply command reads it: lines of at most Y4M_LINE_LIMIT bytes, each ended by
// '\n', and a frame's planes after its line.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : next_(data), end_(data + size) {}
    bool Line(std::string& line) {
        line.clear();
        while (next_ < end_ && *next_ != '\n') line += char(*next_++);
        if (next_ == end_ || line.size() > Y4M_LINE_LIMIT) return false;
        ++next_;
        return true;
    }
    const uint8_t* Take(size_t size) {
        if (size_t(end_ - next_) < size) return nullptr;
        const uint8_t* at = next_;
        next_ += size;
        return at;
    }

private:
    const uint8_t* next_;
    const uint8_t* end_;
};

// The sample for the mean of `count` values: sum * span / (4096 count), halves away from zero,
// clamped. count is 1, 2 or 4, so the division is exact in double.
int32_t ExpectedSample(int64_t sum, int32_t count, const SampleRange& r, int32_t max_sample) {
    const double q = double(sum) * r.span / (4096.0 * count);
    const double rounded = q >= 0 ? std::floor(q + 0.5) : -std::floor(-q + 0.5);
    const double s = r.offset + rounded;
    return s < 0 ? 0 : s > max_sample ? max_sample : int32_t(s);
}

int32_t SampleAt(const std::vector<uint8_t>& planes, int32_t bits, size_t index) {
    return bits == 8 ? planes[index] : planes[2 * index] | planes[2 * index + 1] << 8;
}

// How far a sample may move through the host's 12-bit frame and back: none while a step of the
// frame is finer than a sample, half a step (rounded) otherwise.
int32_t RoundTripTolerance(const SampleRange& r) { return r.span <= 4096 ? 0 : int32_t(r.span / 8192.0 + 0.5); }

void CheckFrame(const Y4mFormat& f, const uint8_t* samples, uint32_t seed) {
    const size_t pixels = size_t(f.width) * f.height, bytes = f.frame_bytes();
    const std::vector<uint8_t> in(samples, samples + bytes);
    std::vector<YcPixel> frame(pixels);
    Y4mToFrame(f, in.data(), frame.data());
    std::vector<uint8_t> out(bytes);
    FrameToY4m(f, frame.data(), out.data());
    const size_t luma = pixels, chroma = size_t(f.chroma_width()) * f.chroma_height();
    for (size_t i = 0; i < luma + 2 * chroma; ++i) {
        const SampleRange& r = i < luma ? f.mapping.luma : f.mapping.chroma;
        const int32_t a = SampleAt(in, f.bits, i), b = SampleAt(out, f.bits, i);
        REQUIRE(std::abs(a - b) <= RoundTripTolerance(r), "%dx%d %d-bit: sample %zu came back as %d from %d", f.width,
                f.height, f.bits, i, b, a);
    }

    // What a filter may leave in the frame: any values at all.
    for (YcPixel& p : frame) {
        seed = seed * 1103515245u + 12345u;
        p = YcPixel{int16_t(seed >> 16), int16_t(seed), int16_t(seed >> 8)};
    }
    FrameToY4m(f, frame.data(), out.data());
    const ChromaBlock block = f.block;
    for (size_t i = 0; i < luma; ++i)
        REQUIRE(SampleAt(out, f.bits, i) == ExpectedSample(frame[i].y, 1, f.mapping.luma, f.mapping.max_sample),
                "luma sample %zu", i);
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t cy = 0; cy < f.chroma_height(); ++cy) {
            for (int32_t cx = 0; cx < f.chroma_width(); ++cx) {
                int64_t sum = 0;
                int32_t count = 0;
                for (int32_t y = cy * block.height; y < std::min(cy * block.height + block.height, f.height); ++y)
                    for (int32_t x = cx * block.width; x < std::min(cx * block.width + block.width, f.width); ++x, ++count)
                        sum += c == 0 ? frame[size_t(y) * f.width + x].cb : frame[size_t(y) * f.width + x].cr;
                const size_t i = luma + size_t(c) * chroma + size_t(cy) * f.chroma_width() + size_t(cx);
                REQUIRE(SampleAt(out, f.bits, i) == ExpectedSample(sum, count, f.mapping.chroma, f.mapping.max_sample),
                        "chroma %d sample (%d, %d)", c, cx, cy);
            }
        }
    }
}

void FuzzY4m(const uint8_t* data, size_t size) {
    Bytes stream(data, size);
    std::string line;
    if (!stream.Line(line)) return;
    Y4mFormat f;
    try {
        f = ParseY4mHeader(line, "fuzz");
    } catch (const HostError&) {
        return;
    }
    REQUIRE(f.width >= 1 && f.height >= 1 && int64_t{f.width} * f.height <= MAX_FRAME_PIXELS, "accepted %dx%d", f.width,
            f.height);
    REQUIRE(f.bits == 8 || f.bits == 16, "accepted %d bits", f.bits);
    for (int64_t n = 1; stream.Line(line); ++n) {
        try {
            CheckY4mFrameHeader(line, "fuzz", n);
        } catch (const HostError&) {
            return;
        }
        REQUIRE(line.compare(0, 5, "FRAME") == 0 && (line.size() == 5 || line[5] == ' '), "frame header '%s'",
                line.c_str());
        const uint8_t* samples = stream.Take(f.frame_bytes());
        if (!samples) return;
        CheckFrame(f, samples, uint32_t(n) * 2654435761u);
    }
}

// ---- Options ------------------------------------------------------------------------------------

// A whole number as the command line may write it: an optional sign and decimal digits, within int32.
bool PlainInteger(const std::string& text, int32_t& value) {
    size_t i = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
    if (i == text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
        if (v > int64_t{1} << 32) return false;
    }
    v = text[0] == '-' ? -v : v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = int32_t(v);
    return true;
}

void FuzzOptions(const uint8_t* data, size_t size) {
    // Words are separated by NUL, as no command-line word can hold one.
    std::vector<std::string> words(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) words.emplace_back();
        else words.back() += char(data[i]);
    }
    for (const std::string& w : words) {
        int32_t expected = 0;
        const bool plain = PlainInteger(w, expected);
        try {
            const int32_t v = ParseInteger(w, "--n");
            REQUIRE(plain && v == expected, "'%s' read as %d", w.c_str(), v);
        } catch (const HostError&) {
            REQUIRE(!plain, "'%s' refused", w.c_str());
        }
    }

    std::vector<std::string> rest = words, others;
    for (const std::string& w : words)
        if (w.size() < 3 || w.compare(0, 2, "--") != 0) others.push_back(w);
    ControlOptions o;
    try {
        o = TakeControlOptions(rest);
    } catch (const HostError&) {
        return;
    }
    // A value taken from the next word may itself look like anything, so only the order is checked.
    size_t at = 0;
    for (const std::string& w : rest) {
        while (at < others.size() && others[at] != w) ++at;
        REQUIRE(at < others.size(), "'%s' left over, not in order or not a plain word", w.c_str());
        ++at;
    }
    REQUIRE(!o.kernel || o.kernel->size() == size_t(KERNEL_TAPS), "a kernel of %zu", o.kernel->size());
    REQUIRE(!o.threads || (*o.threads >= 1 && *o.threads <= MAX_THREADS), "--threads %d", *o.threads);
    REQUIRE(!(o.preset && (o.kernel || o.divisor || o.no_auto_divisor)), "--preset with the kernel");
}

// ---- Pictures -----------------------------------------------------------------------------------

void FuzzPicture(const uint8_t* data, size_t size) {
    Picture p;
    try {
        p = DecodePicture(std::vector<uint8_t>(data, data + size), "fuzz");
    } catch (const HostError&) {
        return;
    }
    REQUIRE(p.width >= 1 && p.height >= 1 && int64_t{p.width} * p.height <= MAX_FRAME_PIXELS, "accepted %dx%d", p.width,
            p.height);
    REQUIRE(p.channels == 3 || p.channels == 4, "%d channels", p.channels);
    REQUIRE(p.pixels.size() == size_t(p.width) * p.height * p.channels, "%zu bytes for %dx%d", p.pixels.size(), p.width,
            p.height);
    if (int64_t{p.width} * p.height > 1 << 16) return;  // the rest costs time, not coverage
    std::vector<YcPixel> frame(size_t(p.width) * p.height);
    PictureToFrame(p, frame.data());
    FrameToPicture(frame.data(), p);
    const std::vector<uint8_t> png = EncodePng(p);
    int w = 0, h = 0, n = 0;
    stbi_uc* back = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, p.channels);
    REQUIRE(back, "the written PNG does not read back");
    const bool same = w == p.width && h == p.height && std::equal(p.pixels.begin(), p.pixels.end(), back);
    stbi_image_free(back);
    REQUIRE(same, "the written PNG reads back differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    void (*const parsers[])(const uint8_t*, size_t) = {FuzzY4m, FuzzOptions, FuzzPicture};
    try {
        parsers[data[0] % 3](data + 1, size - 1);
    } catch (const std::exception& e) {
        REQUIRE(false, "%s escaped", e.what());
    }
    return 0;
}
