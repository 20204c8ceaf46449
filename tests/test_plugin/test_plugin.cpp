// A second, deliberately different plug-in for the host's tests: two tracks and one check, no
// settings callback, exported only under the decorated name. Each frame it adds track 0 to y
// (through the host's run_threaded, one row band per thread) and, with its check on, negates cb
// and cr. It also asks for two services the host does not offer, twice each; they must answer 0,
// or the frame is left unfiltered so that the tests see it.
#include <stdint.h>

#include "boundaries/editor/host_api.h"

namespace {

// Code page 932: "明るさテスト", "明るさ" (brightness), "反転" (invert; its second byte is ']').
const char NAME[] = "\x96\xbe\x82\xe9\x82\xb3\x83\x65\x83\x58\x83\x67";
const char* const TRACK_NAMES[] = {"\x96\xbe\x82\xe9\x82\xb3", "gain"};
const int32_t TRACK_DEFAULTS[] = {256, 1};
const int32_t TRACK_MIN[] = {-4096, 0};
const int32_t TRACK_MAX[] = {4096, 4};
const char* const CHECK_NAMES[] = {"\x94\xbd\x93\x5d"};
const int32_t CHECK_DEFAULTS[] = {1};

const int32_t UNOFFERED_SLOTS[] = {0, 50};

void HOST_CDECL Brighten(int32_t index, int32_t count, FilterTable* live, ProcInfo* frame) {
    const int32_t first = int32_t(int64_t{index} * frame->height / count);
    const int32_t end = int32_t((int64_t{index} + 1) * frame->height / count);
    const int32_t add = live->track_values[0] * live->track_values[1];
    const bool invert = live->check_values[0] != 0;
    for (int32_t y = first; y < end; ++y) {
        for (int32_t x = 0; x < frame->width; ++x) {
            const YcPixel& in = frame->current[y * frame->stride + x];
            YcPixel& out = frame->scratch[y * frame->stride + x];
            out.y = int16_t(in.y + add);
            out.cb = int16_t(invert ? -in.cb : in.cb);
            out.cr = int16_t(invert ? -in.cr : in.cr);
        }
    }
}

int32_t HOST_CDECL Process(FilterTable* live, ProcInfo* frame) {
    void** slots = reinterpret_cast<void**>(live->host);
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t slot : UNOFFERED_SLOTS) {
            const int32_t answer = reinterpret_cast<int32_t(HOST_CDECL*)(int32_t, void*)>(slots[slot])(7, live);
            if (answer != 0) return 1;
        }
    }
    live->host->run_threaded(Brighten, live, frame);
    YcPixel* filtered = frame->scratch;
    frame->scratch = frame->current;
    frame->current = filtered;
    return 1;
}

FilterTable MakeTable() {
    FilterTable t{};
    t.name = NAME;
    t.track_count = 2;
    t.track_names = TRACK_NAMES;
    t.track_defaults = TRACK_DEFAULTS;
    t.track_min = TRACK_MIN;
    t.track_max = TRACK_MAX;
    t.check_count = 1;
    t.check_names = CHECK_NAMES;
    t.check_defaults = CHECK_DEFAULTS;
    t.on_process = Process;
    return t;
}

FilterTable Table = MakeTable();

}  // namespace

extern "C" FilterTable* HOST_STDCALL GetFilterTable(void) { return &Table; }
