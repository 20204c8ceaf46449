// For the frei0r plug-in's tests: random RGBA frames; the picture the plug-in must return, made
// without it (the frame mapped to YcPixel, filtered by the reference model with the kernel the
// editor would settle, mapped back, alpha from the input); and the plug-in's threads as the system
// lists them.
#pragma once

#include <stdint.h>

#include <array>
#include <vector>

#include "core/frame.h"

struct Picture {
    uint32_t width, height;
    std::vector<uint8_t> rgba;
};

Picture RandomPicture(uint32_t width, uint32_t height, uint32_t seed);

// The settings a case stands for, written out by hand.
struct Want {
    int32_t preset = -1;  // or a row of the preset table
    std::array<int32_t, 9> kernel{0, 0, 0, 0, 1, 0, 0, 0, 0};
    int32_t divisor = 0;  // 0: the sum of the kernel, at least 1
    bool y = true, chroma = true, vector = true;
    double amount = 1;  // as set: the reference settles it
};

// Frames no worker filters (under 3x3, both channel groups off) come back as they went in.
std::vector<uint8_t> Expected(const Picture& in, const Want& want);
// The same on a frame's values (w x h, stride = w): filtered with the kernel the editor would
// settle and blended by the amount.
std::vector<YcPixel> ExpectedValues(const std::vector<YcPixel>& source, int32_t w, int32_t h, const Want& want);

// The states ('R' running, 'S' sleeping, ...) of this process's threads named `name`.
std::vector<char> ThreadStates(const char* name);

// `count()` once the threads the caller has joined have left the process's list, `expected` being
// what should remain. qemu-user wakes a joiner before the host thread that ran the joined thread
// has left that list, so under it (TAVRIN_TEST_EMULATED, which the cross build's runners set) the
// count is awaited until it falls to `expected`: a thread that never leaves holds the test until
// its timeout. Elsewhere it is taken at once.
int CountOnceJoined(int (*count)(), int expected);
