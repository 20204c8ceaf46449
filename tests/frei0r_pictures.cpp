#include "tests/frei0r_pictures.h"

#include <dirent.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "core/rgb_yc.h"
#include "shared/controls.h"
#include "tests/reference.h"

Picture RandomPicture(uint32_t width, uint32_t height, uint32_t seed) {
    Picture p{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    std::mt19937 rng(seed);
    for (uint8_t& b : p.rgba) b = uint8_t(rng());
    return p;
}

std::vector<YcPixel> ExpectedValues(const std::vector<YcPixel>& source, int32_t w, int32_t h, const Want& want) {
    if (w < 3 || h < 3 || (!want.y && !want.chroma)) return source;
    int32_t tracks[10];
    if (want.preset >= 0) {
        for (int i = 0; i < 10; ++i) tracks[i] = PresetTable[want.preset][i];
    } else {
        int32_t sum = 0;
        for (int i = 0; i < 9; ++i) sum += tracks[i] = want.kernel[size_t(i)];
        tracks[9] = want.divisor > 0 ? want.divisor : sum < 1 ? 1 : sum;
    }
    std::vector<YcPixel> filtered(source.size());
    ReferenceFilter(source.data(), w, h, w, tracks, want.y, want.chroma,
                    want.vector ? Rule::Vector : Rule::Integer, filtered.data());
    const int32_t weight = ReferenceAmountWeight(want.amount);
    for (size_t i = 0; i < source.size(); ++i) {
        filtered[i].y = ReferenceBlend(source[i].y, filtered[i].y, weight);
        filtered[i].cb = ReferenceBlend(source[i].cb, filtered[i].cb, weight);
        filtered[i].cr = ReferenceBlend(source[i].cr, filtered[i].cr, weight);
    }
    return filtered;
}

std::vector<uint8_t> Expected(const Picture& in, const Want& want) {
    const int32_t w = int32_t(in.width), h = int32_t(in.height);
    if (w < 3 || h < 3 || (!want.y && !want.chroma)) return in.rgba;
    std::vector<YcPixel> source(size_t(w) * h);
    for (int32_t y = 0; y < h; ++y) RgbRowToYc(&in.rgba[size_t(y) * w * 4], 4, w, &source[size_t(y) * w]);
    const std::vector<YcPixel> filtered = ExpectedValues(source, w, h, want);
    std::vector<uint8_t> out = in.rgba;
    for (int32_t y = 0; y < h; ++y) YcRowToRgb(&filtered[size_t(y) * w], w, &out[size_t(y) * w * 4], 4);
    return out;
}

std::vector<char> ThreadStates(const char* name) {
    std::vector<char> states;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string task = std::string("/proc/self/task/") + e->d_name;
            std::string comm;
            std::getline(std::ifstream(task + "/comm"), comm);
            if (comm != name) continue;
            std::ifstream stat(task + "/stat");
            const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const size_t paren = text.rfind(')');
            if (paren != std::string::npos && paren + 2 < text.size()) states.push_back(text[paren + 2]);
        }
        closedir(d);
    }
    return states;
}

int CountOnceJoined(int (*count)(), int expected) {
    int listed = count();
    if (getenv("TAVRIN_TEST_EMULATED"))
        for (; listed > expected; listed = count()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return listed;
}
