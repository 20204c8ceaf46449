// The vector rule at 128 bits, for every processor with SSE2 (and on wasm SIMD): the build's
// 128-bit layer (core/layer.h).
#include "core/vector_band.h"
#include "core/workers.h"

// Hosts built by older compilers call with the stack aligned to 4 bytes only, and the editor's
// workers that call these are built for processors without SSE2: the 16-byte locals need the
// stack realigned here.
TAVRIN_REALIGN void FilterRowsAllSse2(const SettledKernel& kernel, const FrameView& frame, RowBand band) {
    FilterBand<Vec128, false>(kernel, frame, band);
}

TAVRIN_REALIGN void FilterRowsMaskedSse2(const SettledKernel& kernel, const FrameView& frame, RowBand band) {
    FilterBand<Vec128, true>(kernel, frame, band);
}
