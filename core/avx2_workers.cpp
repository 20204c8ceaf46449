// The AVX2 workers: the vector rule at 256 bits, the twins of the SSE2 workers and bit-identical
// with them, for processors and systems with AVX2. The only workers built with -mavx2 (the
// amount's and the mapping's 256-bit twins are the other objects that are); it runs only after the
// processor and the system said the wide registers are there.
#if !defined(__AVX2__)
#error "the AVX2 workers must be built with -mavx2 (this file alone of the workers)"
#endif

#include "core/layer_avx2.h"
#include "core/vector_band.h"
#include "core/workers.h"

// The stack is realigned as for the SSE2 entry points (the band routine realigns its 32-byte
// locals once more). Every way out clears the upper halves of the wide registers, so that the
// caller's SSE code pays no transition penalty, whichever path the band took.
TAVRIN_REALIGN void FilterRowsAllAvx2(const SettledKernel& kernel, const FrameView& frame, RowBand band) {
    FilterBand<Vec256, false>(kernel, frame, band);
    _mm256_zeroupper();
}

TAVRIN_REALIGN void FilterRowsMaskedAvx2(const SettledKernel& kernel, const FrameView& frame, RowBand band) {
    FilterBand<Vec256, true>(kernel, frame, band);
    _mm256_zeroupper();
}
