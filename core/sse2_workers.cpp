// The SSE2 workers: the vector rule at 128 bits, for every processor with SSE2.
#include "core/vector_band.h"
#include "boundaries/editor/workers.h"

// Hosts built by older compilers call with the stack aligned to 4 bytes only; the 16-byte locals
// need it realigned.
__attribute__((force_align_arg_pointer)) void HOST_CDECL FilterAllSse2(int32_t index, int32_t count, FilterTable* live,
                                                                       ProcInfo* frame) {
    FilterBand<Vec128, false>(index, count, live, frame);
}

__attribute__((force_align_arg_pointer)) void HOST_CDECL FilterMaskedSse2(int32_t index, int32_t count,
                                                                          FilterTable* live, ProcInfo* frame) {
    FilterBand<Vec128, true>(index, count, live, frame);
}
