// Every 8-bit RGB colour, as rows of RGBA pixels: the tests that map all 2^24 colours and back.
#pragma once

#include <stdint.h>

#include <vector>

// Calls check(first, rgba) for rows of `width` RGBA pixels (width a power of two up to 2^24) that
// together hold every colour once: pixel x of a row is colour first + x, red in its low byte, and
// its alpha byte is x.
template <class Check>
void ForEveryColourRow(int32_t width, Check check) {
    std::vector<uint8_t> rgba(4 * static_cast<size_t>(width));
    for (uint32_t first = 0; first < (1u << 24); first += static_cast<uint32_t>(width)) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t c = first + static_cast<uint32_t>(x);
            rgba[4 * x] = uint8_t(c), rgba[4 * x + 1] = uint8_t(c >> 8), rgba[4 * x + 2] = uint8_t(c >> 16);
            rgba[4 * x + 3] = uint8_t(x);
        }
        check(first, rgba.data());
    }
}
