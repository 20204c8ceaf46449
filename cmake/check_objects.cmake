# tavrin_objects_within_their_instruction_sets(TARGET SUFFIX): the test that holds each object of
# TARGET, an x86-64 build of the core, the mapping and the frei0r boundary whose objects end in
# .SUFFIX, to the instruction set its source's options allow (cmake/core_sources.cmake): the AVX2
# and AVX-512 objects to their widths, the SSE2 workers to theirs, everything else to SSE2, which
# x86-64 always has.
function(tavrin_objects_within_their_instruction_sets target suffix)
  set(avx2 "")
  set(avx512 "")
  foreach(source IN LISTS TAVRIN_CORE_SOURCES TAVRIN_MAPPING_SOURCES TAVRIN_FREI0R_SOURCES)
    get_source_file_property(options ${source} COMPILE_OPTIONS)
    get_filename_component(name ${source} NAME)
    string(REPLACE "." "\\." name "${name}")
    if(options STREQUAL "${TAVRIN_AVX2_OPTIONS}")
      list(APPEND avx2 ${name})
    elseif(options STREQUAL "${TAVRIN_AVX512_OPTIONS}")
      list(APPEND avx512 ${name})
    elseif(options)
      message(FATAL_ERROR "tavrin: ${source} is built with ${options}: tell check-no-sse what it may use")
    endif()
  endforeach()
  list(JOIN avx2 "|" avx2)
  list(JOIN avx512 "|" avx512)
  set(objects $<TARGET_OBJECTS:${target}>)
  set(vector "/(${avx2}|${avx512}|sse2_workers\\.cpp)\\.${suffix}$")
  add_test(NAME frei0r_objects_within_their_instruction_sets
    COMMAND ${TAVRIN_SOURCE}/scripts/check-no-sse ${CMAKE_OBJDUMP}
            --x86-64 "$<JOIN:$<FILTER:${objects},EXCLUDE,${vector}>,;--x86-64;>"
            --sse2 "$<FILTER:${objects},INCLUDE,/sse2_workers\\.cpp\\.${suffix}$>"
            --avx2 "$<JOIN:$<FILTER:${objects},INCLUDE,/(${avx2})\\.${suffix}$>,;--avx2;>"
            --avx512 "$<JOIN:$<FILTER:${objects},INCLUDE,/(${avx512})\\.${suffix}$>,;--avx512;>"
    COMMAND_EXPAND_LISTS)
endfunction()
