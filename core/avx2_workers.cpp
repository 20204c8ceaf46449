// The AVX2 workers: the vector rule at 256 bits, the twins of the SSE2 workers and bit-identical
// with them, for processors and systems with AVX2. The only object built with -mavx2; it runs only
// after the processor and the system said the wide registers are there.
#if !defined(__AVX2__)
#error "the AVX2 workers must be built with -mavx2 (this file alone)"
#endif

// The 256-bit layer (Vec256) lives in the template's header: the AVX-512 object takes its
// narrower steps with it.
#include "core/vector_band.h"
#include "boundaries/editor/workers.h"

// The stack is realigned as for the SSE2 entry points (the band routine realigns its 32-byte
// locals once more). Every way out clears the upper halves of the wide registers, so that the
// caller's SSE code pays no transition penalty, whichever path the band took.
__attribute__((force_align_arg_pointer)) void HOST_CDECL FilterAllAvx2(int32_t index, int32_t count, FilterTable* live,
                                                                       ProcInfo* frame) {
    FilterBand<Vec256, false>(index, count, live, frame);
    _mm256_zeroupper();
}

__attribute__((force_align_arg_pointer)) void HOST_CDECL FilterMaskedAvx2(int32_t index, int32_t count,
                                                                          FilterTable* live, ProcInfo* frame) {
    FilterBand<Vec256, true>(index, count, live, frame);
    _mm256_zeroupper();
}
