// What tavrin.so must make of raw RGBA frames, made by the reference model and never by the
// plug-in: for the host tests, which compare the hosts' frames with it.
// Usage: frei0r_reference_frames WIDTH HEIGHT IN OUT [name=value]... [amounts=A,B,...]
// The settings are the plug-in's parameters by name (y, chroma and vector as 1 or 0); `amounts`
// gives each frame its own amount (the last one for the frames after it), else `amount` all.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/frei0r_pictures.h"

namespace {

int Fail(const std::string& message) {
    fprintf(stderr, "frei0r_reference_frames: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return Fail("usage: WIDTH HEIGHT IN OUT [name=value]...");
    const uint32_t width = uint32_t(atoi(argv[1])), height = uint32_t(atoi(argv[2]));
    Want want;
    std::vector<double> amounts;
    for (int i = 5; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq), value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        if (name == "preset") {
            want.preset = value.empty() ? -1 : atoi(value.c_str());
        } else if (name == "kernel") {
            std::istringstream words(value);
            for (int32_t& k : want.kernel) words >> k;
        } else if (name == "divisor") {
            want.divisor = value == "auto" ? 0 : atoi(value.c_str());
        } else if (name == "y" || name == "chroma" || name == "vector") {
            (name == "y" ? want.y : name == "chroma" ? want.chroma : want.vector) = value == "1";
        } else if (name == "amount" || name == "amounts") {
            std::istringstream list(value);
            for (std::string a; std::getline(list, a, ',');) amounts.push_back(strtod(a.c_str(), nullptr));
        } else if (name != "workers") {
            return Fail("no parameter " + name);
        }
    }
    std::ifstream in(argv[3], std::ios::binary);
    const std::vector<uint8_t> frames((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t frame_bytes = size_t(width) * height * 4;
    if (frame_bytes == 0 || frames.empty() || frames.size() % frame_bytes != 0)
        return Fail(std::string(argv[3]) + " does not hold whole frames of that size");
    std::ofstream out(argv[4], std::ios::binary);
    for (size_t n = 0; n < frames.size() / frame_bytes; ++n) {
        if (!amounts.empty()) want.amount = amounts[n < amounts.size() ? n : amounts.size() - 1];
        Picture p{width, height, std::vector<uint8_t>(frames.begin() + long(n * frame_bytes),
                                                      frames.begin() + long((n + 1) * frame_bytes))};
        const std::vector<uint8_t> expected = Expected(p, want);
        out.write(reinterpret_cast<const char*>(expected.data()), long(expected.size()));
    }
    return out ? 0 : Fail(std::string("cannot write ") + argv[4]);
}
