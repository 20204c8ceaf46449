// The editor's workers, one for each place of the core's choice.
#if defined(__i386__) && (defined(__SSE__) || defined(__SSE2__))
#error "the editor's workers must run on processors without SSE2: build them with -mno-sse -mno-sse2"
#endif

#include "boundaries/editor/workers.h"

#include <utility>

namespace {

template <int32_t Place>
constexpr ThreadWorker EditorWorkerAt() {
    if constexpr (BAND_WORKERS[Place] != nullptr)
        return EditorWorker<BAND_WORKERS[Place]>;
    else
        return nullptr;
}

template <int32_t... Places>
constexpr std::array<ThreadWorker, WORKER_PLACES> EditorWorkers(std::integer_sequence<int32_t, Places...>) {
    return {EditorWorkerAt<Places>()...};
}

constexpr std::array<ThreadWorker, WORKER_PLACES> WORKERS = EditorWorkers(std::make_integer_sequence<int32_t, WORKER_PLACES>());

}  // namespace

const std::array<ThreadWorker, WORKER_PLACES> EDITOR_WORKERS = WORKERS;
const ThreadWorker FilterAllScalar = WORKERS[ALL_SCALAR], FilterLumaScalar = WORKERS[LUMA_SCALAR],
                   FilterChromaScalar = WORKERS[CHROMA_SCALAR];
const ThreadWorker FilterAllSse2 = WORKERS[ALL_SSE2], FilterMaskedSse2 = WORKERS[MASKED_SSE2];
const ThreadWorker FilterAllAvx2 = WORKERS[ALL_AVX2], FilterMaskedAvx2 = WORKERS[MASKED_AVX2];
