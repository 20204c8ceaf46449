// tavrin-rawrgba WIDTH HEIGHT [NAME=VALUE...]: raw RGBA frames of WIDTH x HEIGHT from standard input,
// filtered with the frei0r parameters given (as melt takes them), to standard output. The host that
// tests/pipeline_hosts_test.py adds, by its one row, to a scratch copy of the checkout.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "pipeline/frame_pipeline.h"
#include "pipeline/parameters.h"
#include "shared/system.h"

namespace {

bool SetParam(const char* pair, UserSettings& settings) {
    const char* equals = strchr(pair, '=');
    if (!equals) return false;
    const std::string name(pair, equals);
    const char* value = equals + 1;
    for (int i = 0; i < PARAM_COUNT; ++i) {
        if (name != PARAMS[i].name) continue;
        if (PARAMS[i].type == ParamType::String) return SetStringParam(i, value, settings);
        char* end = nullptr;
        const double number = strtod(value, &end);
        if (*value == '\0' || *end != '\0') return false;
        if (PARAMS[i].type == ParamType::Double) return SetNumberParam(i, number, settings);
        *BoolParamField(settings, i) = BoolParamValue(number);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: tavrin-rawrgba WIDTH HEIGHT [NAME=VALUE...]\n");
        return 2;
    }
    const uint32_t width = uint32_t(strtoul(argv[1], nullptr, 10)), height = uint32_t(strtoul(argv[2], nullptr, 10));
    UserSettings settings = DefaultSettings();
    for (int i = 3; i < argc; ++i)
        if (!SetParam(argv[i], settings)) fprintf(stderr, "tavrin-rawrgba: %s: not taken; the default is used\n", argv[i]);
    std::unique_ptr<FramePipeline> pipeline = FramePipeline::Make(width, height, AffinityProcessorCount());
    if (!pipeline) {
        fprintf(stderr, "tavrin-rawrgba: no frames of %ux%u\n", width, height);
        return 1;
    }
    std::vector<uint8_t> frame(size_t(width) * height * 4);
    const FrameSettings frame_settings = SettleFrame(settings);
    while (fread(frame.data(), 1, frame.size(), stdin) == frame.size()) {
        pipeline->FilterRgba(frame_settings, frame.data(), frame.data());
        if (fwrite(frame.data(), 1, frame.size(), stdout) != frame.size()) return 1;
    }
    return ferror(stdin) || fflush(stdout) != 0 ? 1 : 0;
}
