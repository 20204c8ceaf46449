# tavrin.dll's tests, run in the win64 build tree (included by boundaries/frei0r/CMakeLists.txt): its PE
# exports and imports, its objects' instruction sets, and the library test's table of cases under
# wine64, compared byte for byte with what tavrin.so (the frei0r build tree) gives.
set(TAVRIN_FREI0R_BUILD ${CMAKE_SOURCE_DIR}/build/frei0r CACHE PATH
    "the frei0r build tree whose tavrin.so and test_frei0r_library the DLL is compared with")
set(TAVRIN_WINE_RUN env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix TAVRIN_WINE=/usr/lib/wine/wine64
    ${CMAKE_SOURCE_DIR}/scripts/wine-run)

target_link_options(test_frei0r_library PRIVATE -static -Wl,--no-insert-timestamp)

add_test(NAME frei0r_exports COMMAND ${TAVRIN_SOURCE}/tests/frei0r_exports $<TARGET_FILE:tavrin> ${CMAKE_OBJDUMP})

tavrin_instruction_set_check(frei0r_objects_within_their_instruction_sets x86_64 tavrin)

add_test(NAME frei0r_library_wine64
  COMMAND ${CMAKE_SOURCE_DIR}/tests/frei0r_cross_cases ${TAVRIN_FREI0R_BUILD} $<TARGET_FILE:test_frei0r_library>
          $<TARGET_FILE:tavrin> ${CMAKE_BINARY_DIR}/frei0r-cases)
set_tests_properties(frei0r_library_wine64 PROPERTIES ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;TAVRIN_WINE=/usr/lib/wine/wine64")

# The zip and the setup for the Windows editors, each made twice, and the zip's install.cmd under
# wine64's cmd against scratch folders laid out like each editor's install.
add_test(NAME windows_zip_install_cmd
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/windows_zip_test.py --win64 ${CMAKE_BINARY_DIR}
          --work ${CMAKE_BINARY_DIR}/windows-zip)
set_tests_properties(windows_zip_install_cmd PROPERTIES ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;TAVRIN_WINE=/usr/lib/wine/wine64")

# The setup (made by make-dist-windows-x64 with makensis) under wine64 in a fresh prefix of its own,
# with Shotcut and Kdenlive laid out and registered as their installers do it; hold_mutex stands in
# for a running Shotcut.
add_executable(hold_mutex ${CMAKE_SOURCE_DIR}/tests/hold_mutex.cpp)
target_compile_options(hold_mutex PRIVATE -municode -O2 -Wall -Wextra -Werror)
target_link_options(hold_mutex PRIVATE -municode -static -Wl,--no-insert-timestamp)
add_test(NAME windows_setup
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/windows_setup_test.py --win64 ${CMAKE_BINARY_DIR}
          --hold-mutex $<TARGET_FILE:hold_mutex> --work ${CMAKE_BINARY_DIR}/windows-setup)
set_tests_properties(windows_setup PROPERTIES ENVIRONMENT "TAVRIN_WINE=/usr/lib/wine/wine64")

# Two builds of the same sources at different paths give the same DLL byte for byte.
add_test(NAME frei0r_build_reproducible
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-reproducible ${CMAKE_COMMAND} ${CMAKE_SOURCE_DIR}
          ${CMAKE_BINARY_DIR}/repro win64)
