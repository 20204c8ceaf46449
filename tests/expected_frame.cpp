// The frame tavrin.so must return for an RGBA frame and a setting, made by the reference model
// alone: for the editors' keyframed projects, each of whose frames is compared with it at the
// amount the host interpolated for that frame.
// Usage: expected_frame IN.rgba WIDTH HEIGHT OUT.rgba [preset=N] [kernel=a,b,...,i] [divisor=D]
//        [y=0|1] [chroma=0|1] [vector=0|1] [amount=A]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/frei0r_pictures.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    fprintf(stderr, "expected_frame: %s\n", what.c_str());
    exit(2);
}

long Whole(const std::string& text, const std::string& what) {
    char* end = nullptr;
    const long v = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end) Fail("not a whole number: " + what + "=" + text);
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) Fail("usage: expected_frame IN.rgba WIDTH HEIGHT OUT.rgba [NAME=VALUE...]");
    Picture in{uint32_t(Whole(argv[2], "width")), uint32_t(Whole(argv[3], "height")), {}};
    std::ifstream file(argv[1], std::ios::binary);
    in.rgba.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (in.rgba.size() != size_t(in.width) * in.height * 4) Fail(std::string(argv[1]) + ": not WIDTH x HEIGHT RGBA");
    Want want;
    for (int i = 5; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq), value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        if (name == "preset") {
            want.preset = int32_t(Whole(value, name));
        } else if (name == "kernel") {
            size_t at = 0;
            for (int k = 0; k < 9; ++k) {
                const size_t comma = value.find(',', at);
                want.kernel[size_t(k)] = int32_t(Whole(value.substr(at, comma - at), name));
                at = comma == std::string::npos ? value.size() : comma + 1;
            }
        } else if (name == "divisor") {
            want.divisor = int32_t(Whole(value, name));
        } else if (name == "y" || name == "chroma" || name == "vector") {
            (name == "y" ? want.y : name == "chroma" ? want.chroma : want.vector) = Whole(value, name) != 0;
        } else if (name == "amount") {
            char* end = nullptr;
            want.amount = strtod(value.c_str(), &end);
            if (value.empty() || *end) Fail("not a number: amount=" + value);
        } else {
            Fail("unknown setting: " + arg);
        }
    }
    const std::vector<uint8_t> out = Expected(in, want);
    std::ofstream(argv[4], std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return 0;
}
