// The nine workers, each filtering one row band of a frame with a settled kernel, and the one
// choice among them per frame. Every worker is bit-exact with its rule (the reference models in
// tests/) and writes only the band's rows of the target.
#pragma once

#include <stdint.h>

#include "core/cpu_features.h"
#include "core/frame.h"
#include "core/kernel.h"

typedef void (*BandWorker)(const SettledKernel& kernel, const FrameView& frame, RowBand band);

// The integer rule: all groups, Y alone, Cb/Cr alone (the other group copied bit for bit).
void FilterRowsAllScalar(const SettledKernel& kernel, const FrameView& frame, RowBand band);
void FilterRowsLumaScalar(const SettledKernel& kernel, const FrameView& frame, RowBand band);
void FilterRowsChromaScalar(const SettledKernel& kernel, const FrameView& frame, RowBand band);

// The vector rule at 128 bits; only for a processor with SSE2 (and on wasm SIMD and arm64). The
// masked worker filters the one group of the kernel that is on and copies the other bit for bit.
void FilterRowsAllSse2(const SettledKernel& kernel, const FrameView& frame, RowBand band);
void FilterRowsMaskedSse2(const SettledKernel& kernel, const FrameView& frame, RowBand band);

// Their AVX2 and AVX-512 twins, bit-identical with them; only where the processor and the system
// offer that width (WideIsa, core/cpu_features.h). A build without a wide object (WebAssembly,
// arm64) has none: WIDEST_WORKERS says which a build holds.
void FilterRowsAllAvx2(const SettledKernel& kernel, const FrameView& frame, RowBand band);
void FilterRowsMaskedAvx2(const SettledKernel& kernel, const FrameView& frame, RowBand band);
void FilterRowsAllAvx512(const SettledKernel& kernel, const FrameView& frame, RowBand band);
void FilterRowsMaskedAvx512(const SettledKernel& kernel, const FrameView& frame, RowBand band);

// Whether a build holds the wide twins at all: they are x86's. WebAssembly and arm64 have the
// 128-bit width only (their own layers, core/layer_wasm.h and core/layer_neon.h, in the SSE2
// workers' place).
#if defined(__i386__) || defined(__x86_64__)
#define TAVRIN_WIDE_TWINS 1
#else
#define TAVRIN_WIDE_TWINS 0
#endif

// The widest workers a build holds. The 32-bit editor's plug-in has no AVX-512 twins: with eight
// vector registers they keep spilling, and under the stand-in host they were no faster than the
// AVX2 twins (the masked one slower). Every x86-64 build has them all.
#if !TAVRIN_WIDE_TWINS
inline constexpr WideIsa WIDEST_WORKERS = WideIsa::NONE;
#elif defined(__i386__)
inline constexpr WideIsa WIDEST_WORKERS = WideIsa::AVX2;
#else
inline constexpr WideIsa WIDEST_WORKERS = WideIsa::AVX512;
#endif

// Every worker by its place in the choice: the integer workers, then two for each vector width
// up to the widest this build holds. WorkerIndex names the place; BAND_WORKERS holds the workers.
enum WorkerPlace : int32_t {
    ALL_SCALAR, LUMA_SCALAR, CHROMA_SCALAR,
    ALL_SSE2, MASKED_SSE2,
    ALL_AVX2, MASKED_AVX2,
    ALL_AVX512, MASKED_AVX512,
    WORKER_PLACES,
};
inline constexpr int32_t NO_WORKER = -1;

inline constexpr BandWorker BAND_WORKERS[WORKER_PLACES] = {
    FilterRowsAllScalar, FilterRowsLumaScalar, FilterRowsChromaScalar,
    FilterRowsAllSse2, FilterRowsMaskedSse2,
#if !TAVRIN_WIDE_TWINS
    nullptr, nullptr,
#else
    FilterRowsAllAvx2, FilterRowsMaskedAvx2,
#endif
#if !TAVRIN_WIDE_TWINS || defined(__i386__)
    nullptr, nullptr,
#else
    FilterRowsAllAvx512, FilterRowsMaskedAvx512,
#endif
};

typedef uint32_t (*FeatureWordFunction)(void);
typedef WideIsa (*WidePathFunction)(void);

// The worker for the kernel: NO_WORKER when both channel groups are off; the integer rule's when
// the kernel asks for it or the processor has no SSE2; otherwise the vector rule's of the width
// ChosenWideIsa allows or the widest this build holds, whichever is narrower. `feature_word` is
// called only for the vector rule, and `wide_isa` only once the vector path is taken and
// TAVRIN_MAX_ISA does not cap it at 128 bits, so that a test can hand in every answer of each.
int32_t WorkerIndex(const SettledKernel& kernel, FeatureWordFunction feature_word, WidePathFunction wide_isa);

// The same for this processor, as every boundary asks it once per frame: null for NO_WORKER. A
// host that may keep the feature word (the editor's plug-in may not) hands in its kept query.
BandWorker ChooseBandWorker(const SettledKernel& kernel, FeatureWordFunction feature_word = CpuFeatureFlags);

// The widest twins this frame's vector code may take: `wide_isa`'s answer under the cap that
// TAVRIN_MAX_ISA, read afresh on every call, sets (sse2: none, without asking; avx2: at most
// AVX2; any other value or none: no cap). The one rule for every twin, the workers', the mapping
// rows' and the amount's alike. A build whose only width is 128 bits (WebAssembly, arm64's NEON)
// has nothing for it to cap.
WideIsa ChosenWideIsa(WidePathFunction wide_isa);
