// The AVX-512 workers: the vector rule at 512 bits, the twins of the SSE2 and AVX2 workers and
// bit-identical with them, for processors with AVX-512 F, BW and VL whose system saves the opmask
// and ZMM state. The only workers built with the AVX-512 options (the amount's and the mapping's
// 512-bit twins are the other objects that are); it runs only after the processor and the system
// said so.
#if !defined(__AVX512F__) || !defined(__AVX512BW__) || !defined(__AVX512VL__)
#error "the AVX-512 workers must be built with -mavx512f -mavx512bw -mavx512vl (this file alone of the workers)"
#endif

// GCC 12's AVX-512 headers start many intrinsics from an "undefined" vector initialised with
// itself, which its own warning takes for an uninitialised one (GCC 13 no longer does).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "core/layer_avx512.h"
#include "core/vector_band.h"
#include "core/workers.h"

// As the AVX2 entry points: the stack realigned on the way in (the band routine realigns its
// 64-byte locals once more), the upper halves of the wide registers cleared on every way out.
TAVRIN_REALIGN void FilterRowsAllAvx512(const SettledKernel& kernel, const FrameView& frame, RowBand band) {
    FilterBand<Vec512, false>(kernel, frame, band);
    _mm256_zeroupper();
}

TAVRIN_REALIGN void FilterRowsMaskedAvx512(const SettledKernel& kernel, const FrameView& frame, RowBand band) {
    FilterBand<Vec512, true>(kernel, frame, band);
    _mm256_zeroupper();
}
