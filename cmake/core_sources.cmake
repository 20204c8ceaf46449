# The core's sources for the x86-64 Linux builds: the controls and kernel rules, the dispatch and
# the workers, the amount's blend, without any boundary. The AVX2 twins (the workers' and the
# amount's), and only they, are built for AVX2 (x86-64 has
# SSE2 everywhere), and the AVX-512 twins, and only they, for AVX-512; each runs only where the
# processor and the system offer its width. A source property belongs to the directory that sets
# it, so each directory that builds the core includes this file.
set(TAVRIN_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/shared/controls.cpp
  ${CMAKE_SOURCE_DIR}/core/kernel.cpp
  ${CMAKE_SOURCE_DIR}/core/dispatch.cpp
  ${CMAKE_SOURCE_DIR}/core/cpu_features.cpp
  ${CMAKE_SOURCE_DIR}/core/scalar_workers.cpp
  ${CMAKE_SOURCE_DIR}/core/sse2_workers.cpp
  ${CMAKE_SOURCE_DIR}/core/avx2_workers.cpp
  ${CMAKE_SOURCE_DIR}/core/avx512_workers.cpp
  ${CMAKE_SOURCE_DIR}/core/amount.cpp
  ${CMAKE_SOURCE_DIR}/core/amount_avx2.cpp
  ${CMAKE_SOURCE_DIR}/core/amount_avx512.cpp
  ${CMAKE_SOURCE_DIR}/core/yuv_planes.cpp)
include(${CMAKE_CURRENT_LIST_DIR}/isa_options.cmake)
set_source_files_properties(${CMAKE_SOURCE_DIR}/core/avx2_workers.cpp ${CMAKE_SOURCE_DIR}/core/amount_avx2.cpp
  PROPERTIES COMPILE_OPTIONS "${TAVRIN_AVX2_OPTIONS}")
set_source_files_properties(${CMAKE_SOURCE_DIR}/core/avx512_workers.cpp ${CMAKE_SOURCE_DIR}/core/amount_avx512.cpp PROPERTIES COMPILE_OPTIONS "${TAVRIN_AVX512_OPTIONS}")

# The RGB <-> YcPixel mapping, for the boundaries that meet pictures: its rows at 128 bits, and
# their AVX2 and AVX-512 twins, again the only files of it built for those widths.
set(TAVRIN_MAPPING_SOURCES
  ${CMAKE_SOURCE_DIR}/core/rgb_yc.cpp
  ${CMAKE_SOURCE_DIR}/core/rgb_yc_avx2.cpp
  ${CMAKE_SOURCE_DIR}/core/rgb_yc_avx512.cpp)
set_source_files_properties(${CMAKE_SOURCE_DIR}/core/rgb_yc_avx2.cpp PROPERTIES COMPILE_OPTIONS "${TAVRIN_AVX2_OPTIONS}")
set_source_files_properties(${CMAKE_SOURCE_DIR}/core/rgb_yc_avx512.cpp PROPERTIES COMPILE_OPTIONS "${TAVRIN_AVX512_OPTIONS}")

# The frei0r boundary (tavrin.so, tavrin.dll): the adapter, its parameters and its pool, and the
# calls it makes of its system, one file per system.
set(TAVRIN_FREI0R_SOURCES
  ${CMAKE_SOURCE_DIR}/boundaries/frei0r/adapter.cpp
  ${CMAKE_SOURCE_DIR}/boundaries/frei0r/param_text.cpp
  ${CMAKE_SOURCE_DIR}/pipeline/parameters.cpp
  ${CMAKE_SOURCE_DIR}/pipeline/frame_pipeline.cpp
  ${CMAKE_SOURCE_DIR}/shared/worker_pool.cpp)
if(WIN32)
  list(APPEND TAVRIN_FREI0R_SOURCES ${CMAKE_SOURCE_DIR}/shared/system_windows.cpp)
else()
  list(APPEND TAVRIN_FREI0R_SOURCES ${CMAKE_SOURCE_DIR}/shared/system_linux.cpp)
endif()
