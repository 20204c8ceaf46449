# The options of the objects built for a wider instruction set than their build's baseline, one
# list each for every build: the subsets CpuUsableWideIsa asks for (core/cpu_features.cpp).
set(TAVRIN_AVX2_OPTIONS -mavx2)
set(TAVRIN_AVX512_OPTIONS -mavx512f -mavx512bw -mavx512vl)
