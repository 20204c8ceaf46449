# tavrin.dll's tests, run in the win64 build tree (included by frei0r/CMakeLists.txt): its PE
# exports and imports, its objects' instruction sets, and the library test's table of cases under
# wine64, compared byte for byte with what tavrin.so (the frei0r build tree) gives.
set(TAVRIN_FREI0R_BUILD ${CMAKE_SOURCE_DIR}/build/frei0r CACHE PATH
    "the frei0r build tree whose tavrin.so and test_frei0r_library the DLL is compared with")
set(TAVRIN_WINE_RUN env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix TAVRIN_WINE=/usr/lib/wine/wine64
    ${CMAKE_SOURCE_DIR}/scripts/wine-run)

target_link_options(test_frei0r_library PRIVATE -static -Wl,--no-insert-timestamp)

add_test(NAME frei0r_exports COMMAND ${TAVRIN_SOURCE}/tests/frei0r_exports $<TARGET_FILE:tavrin> ${CMAKE_OBJDUMP})

# x86-64 has SSE2 everywhere: the twins are held to their widths, everything else to SSE2. Each
# object is sorted by the instruction-set options its source carries (cmake/core_sources.cmake).
set(wide "")
foreach(source IN LISTS TAVRIN_CORE_SOURCES TAVRIN_MAPPING_SOURCES TAVRIN_FREI0R_SOURCES)
  get_source_file_property(options ${source} COMPILE_OPTIONS)
  get_filename_component(name ${source} NAME)
  if(options STREQUAL "-mavx2")
    list(APPEND wide ${name})
  elseif(options)
    message(FATAL_ERROR "tavrin: ${source} is built with ${options}: tell check-no-sse what it may use")
  endif()
endforeach()
list(JOIN wide "|" wide)
string(REPLACE "." "\\." wide "${wide}")
set(objects $<TARGET_OBJECTS:tavrin>)
set(base "$<FILTER:$<FILTER:${objects},EXCLUDE,/(${wide})\\.obj$>,EXCLUDE,/sse2_workers\\.cpp\\.obj$>")
add_test(NAME frei0r_objects_within_their_instruction_sets
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-no-sse ${CMAKE_OBJDUMP}
          --x86-64 "$<JOIN:${base},;--x86-64;>"
          --sse2 "$<FILTER:${objects},INCLUDE,/sse2_workers\\.cpp\\.obj$>"
          --avx2 "$<JOIN:$<FILTER:${objects},INCLUDE,/(${wide})\\.obj$>,;--avx2;>"
  COMMAND_EXPAND_LISTS)

add_test(NAME frei0r_library_wine64
  COMMAND ${CMAKE_SOURCE_DIR}/tests/frei0r_windows_cases ${TAVRIN_FREI0R_BUILD} $<TARGET_FILE:test_frei0r_library>
          $<TARGET_FILE:tavrin> ${CMAKE_BINARY_DIR}/frei0r-cases)
set_tests_properties(frei0r_library_wine64 PROPERTIES ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;TAVRIN_WINE=/usr/lib/wine/wine64")

# The zip for the Windows editors, made twice, and its install.cmd under wine64's cmd against
# scratch folders laid out like each editor's install.
add_test(NAME windows_zip_install_cmd
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/windows_zip_test.py --win64 ${CMAKE_BINARY_DIR}
          --work ${CMAKE_BINARY_DIR}/windows-zip)
set_tests_properties(windows_zip_install_cmd PROPERTIES ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;TAVRIN_WINE=/usr/lib/wine/wine64")

# Two builds of the same sources at different paths give the same DLL byte for byte.
add_test(NAME frei0r_build_reproducible
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-reproducible ${CMAKE_COMMAND} ${CMAKE_SOURCE_DIR}
          ${CMAKE_BINARY_DIR}/repro win64)
