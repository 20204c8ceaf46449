# The instruction sets a source can be built for (its row in cmake/sources.cmake), and what each
# means on each target: the options its objects take there, and the word scripts/check-no-sse holds
# them to ("-": that target has no such check). A target builds only the sets it has a row for here.
include_guard(DIRECTORY)

# The wide options, one list each for every x86 target: the subsets CpuUsableWideIsa asks for
# (core/cpu_features.cpp).
set(TAVRIN_AVX2_OPTIONS -mavx2)
set(TAVRIN_AVX512_OPTIONS -mavx512f -mavx512bw -mavx512vl)

set(TAVRIN_ISAS)
# tavrin_isa(TARGET ISA CHECK OPTIONS...): on TARGET, the objects built for ISA take OPTIONS and are
# checked as CHECK.
macro(tavrin_isa target isa check)
  list(APPEND TAVRIN_ISAS ${isa})
  list(REMOVE_DUPLICATES TAVRIN_ISAS)
  list(APPEND TAVRIN_TARGET_ISAS_${target} ${isa})
  set(TAVRIN_ISA_CHECK_${target}_${isa} ${check})
  set(TAVRIN_ISA_OPTIONS_${target}_${isa} ${ARGN})
endmacro()

# i686, the editor's DLL: everything but the vector objects runs on processors without SSE, and the
# vector objects keep their floating point in the SSE registers.
tavrin_isa(i686    baseline  --integer  -march=i686 -mno-sse -mno-sse2)
tavrin_isa(i686    sse2      --sse2     -march=i686 -msse2 -mfpmath=sse)
tavrin_isa(i686    avx2      --avx2     -march=i686 ${TAVRIN_AVX2_OPTIONS} -mfpmath=sse)
tavrin_isa(i686    avx512    --avx512   -march=i686 ${TAVRIN_AVX512_OPTIONS} -mfpmath=sse)
# x86-64: SSE2 is part of every processor's baseline.
tavrin_isa(x86_64  baseline  --x86-64)
tavrin_isa(x86_64  sse2      --sse2)
tavrin_isa(x86_64  avx2      --avx2     ${TAVRIN_AVX2_OPTIONS})
tavrin_isa(x86_64  avx512    --avx512   ${TAVRIN_AVX512_OPTIONS})
# WebAssembly: wasm SIMD for every object (the 128-bit width is its own layer, core/layer_wasm.h);
# no wider width.
tavrin_isa(wasm    baseline  -          -msimd128)
tavrin_isa(wasm    sse2      -          -msimd128)

# arm64 (aarch64): ARMv8-A, whose NEON is the 128-bit layer (core/layer_neon.h), for every object;
# no wider width, and nothing beyond the baseline (no -mcpu: no sdot, no SVE). Contraction of
# multiplies and adds into fused ones is off, as it is on x86, where the baseline has no FMA: a
# fused step rounds once where the rule rounds twice.
set(TAVRIN_ARM64_OPTIONS -march=armv8-a -ffp-contract=off)
tavrin_isa(aarch64 baseline  --arm64    ${TAVRIN_ARM64_OPTIONS})
tavrin_isa(aarch64 sse2      --arm64-vector ${TAVRIN_ARM64_OPTIONS})

# The family each target belongs to, as a source's marks name it.
set(TAVRIN_FAMILIES x86 wasm arm64)
set(TAVRIN_TARGET_FAMILY_i686 x86)
set(TAVRIN_TARGET_FAMILY_x86_64 x86)
set(TAVRIN_TARGET_FAMILY_wasm wasm)
set(TAVRIN_TARGET_FAMILY_aarch64 arm64)

# The target a Linux or 64-bit Windows build of tavrin.so / tavrin.dll is for, by its processor.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(TAVRIN_NATIVE_TARGET aarch64)
else()
  set(TAVRIN_NATIVE_TARGET x86_64)
endif()
