// The editor's AVX-512 pair by name: in every x86-64 build the workers of their places, and in the
// 32-bit build, whose DLL has none, for its tests alone.
#if defined(__i386__) && (defined(__SSE__) || defined(__SSE2__))
#error "the editor's workers must run on processors without SSE2: build them with -mno-sse -mno-sse2"
#endif

#include "boundaries/editor/workers.h"

const ThreadWorker FilterAllAvx512 = EditorWorker<FilterRowsAllAvx512>;
const ThreadWorker FilterMaskedAvx512 = EditorWorker<FilterRowsMaskedAvx512>;
