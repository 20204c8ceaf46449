// The native side of the WebAssembly bit-identity test: frames through this processor's build of
// the core, exactly as the module's tavrin_process_words runs them (one thread, stride = width): the controls settled
// by the kernel rules, the core's choice of worker.
// Standard input: cases of little-endian words, each width, height, tracks 0..10 and checks 0..4
// (int32), then 3 x width x height int16 values. Standard output: each case's filtered values.
#include <stdio.h>

#include <vector>

#include "core/workers.h"

namespace {

template <class T>
bool Read(T* data, size_t count) {
    return fread(data, sizeof(T), count, stdin) == count;
}

}  // namespace

int main() {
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
        // The controls settled, the worker chosen and run over the whole frame, which stays as it was
        // where no worker writes it.
        const SettledKernel kernel = SettleControls(tracks, checks);
        const BandWorker worker = ChooseBandWorker(kernel);
        const FrameView frame{current.data(), scratch.data(), size[0], size[1], size[0]};
        const bool filtered = worker && FrameIsFilterable(frame, kernel.divisor);
        if (filtered) worker(kernel, frame, RowBand{0, size[1]});
        fwrite(&(filtered ? scratch : current)[0].y, sizeof(int16_t), 3 * n, stdout);
    }
    return 0;
}
