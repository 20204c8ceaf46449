// The native side of the WebAssembly bit-identity test: frames through this processor's build of
// the core, exactly as the module's tavrin_process_words runs them (one thread, stride = width).
// Standard input: cases of little-endian words, each width, height, tracks 0..10 and checks 0..4
// (int32), then 3 x width x height int16 values. Standard output: each case's filtered values.
#include <stdio.h>

#include <vector>

#include "boundaries/editor/process_frame.h"
#include "shared/controls.h"

namespace {

int32_t HOST_CDECL NoRefresh(FilterTable*) { return 1; }

template <class T>
bool Read(T* data, size_t count) {
    return fread(data, sizeof(T), count, stdin) == count;
}

}  // namespace

int main() {
    HostFunctions host{};
    host.refresh_window = NoRefresh;  // run_threaded stays null: RunSingleThreaded
    for (;;) {
        int32_t size[2];
        if (!Read(size, 2)) break;
        int32_t tracks[TRACK_COUNT], checks[CHECK_COUNT];
        const size_t n = size_t(size[0]) * size_t(size[1]);
        std::vector<YcPixel> current(n), scratch(n);
        if (!Read(tracks, TRACK_COUNT) || !Read(checks, CHECK_COUNT) || !Read(&current[0].y, 3 * n)) {
            fputs("core_words: a case is cut short\n", stderr);
            return 1;
        }
        FilterTable live{};
        live.track_values = tracks;
        live.check_values = checks;
        live.host = &host;
        ProcInfo frame{};
        frame.current = current.data();
        frame.scratch = scratch.data();
        frame.width = size[0];
        frame.height = size[1];
        frame.stride = size[0];
        ProcessFrame(&live, &frame);
        fwrite(&frame.current[0].y, sizeof(int16_t), 3 * n, stdout);
    }
    return 0;
}
