# tavrin.so for arm64's tests, run in the arm64 build tree (included by boundaries/frei0r/CMakeLists.txt)
# under qemu-user, the toolchain's CMAKE_CROSSCOMPILING_EMULATOR: its exports, its objects'
# instruction sets, and the library test's table of cases, compared byte for byte with what the
# x86-64 tavrin.so (the frei0r build tree) gives.
set(TAVRIN_FREI0R_BUILD ${CMAKE_SOURCE_DIR}/build/frei0r CACHE PATH
    "the frei0r build tree whose tavrin.so and test_frei0r_library the arm64 tavrin.so is compared with")

add_test(NAME frei0r_exports COMMAND ${TAVRIN_SOURCE}/tests/frei0r_exports $<TARGET_FILE:tavrin> ${CMAKE_NM})

tavrin_instruction_set_check(frei0r_objects_within_their_instruction_sets aarch64 tavrin)

# The table, with the caller's rounding modes, on arm64 against the reference model and against
# the x86-64 build's bytes.
add_test(NAME frei0r_library_arm64
  COMMAND ${CMAKE_SOURCE_DIR}/tests/frei0r_cross_cases ${TAVRIN_FREI0R_BUILD} $<TARGET_FILE:test_frei0r_library>
          $<TARGET_FILE:tavrin> ${CMAKE_BINARY_DIR}/frei0r-cases ${CMAKE_CROSSCOMPILING_EMULATOR})

# The arm64 package: its files, modes and times, its Depends against Debian's arm64 root, lintian.
add_test(NAME package_build_arm64
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/package_test.py build --arch arm64
          --plugin-dir $<TARGET_FILE_DIR:tavrin> --work ${CMAKE_BINARY_DIR}/package/build)
# tavrin.so built twice at two paths, and the package from each: the same bytes.
add_test(NAME package_reproducible_arm64
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-reproducible ${CMAKE_COMMAND} ${CMAKE_SOURCE_DIR}
          ${CMAKE_BINARY_DIR}/repro arm64)
# Debian's own arm64 ffmpeg and melt under qemu-user, in the root, through this tavrin.so by
# FREI0R_PATH and as the package unpacked there puts it, against the x86-64 build in the machine's.
add_test(NAME arm64_hosts
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/arm64_hosts.py --arm64-dir $<TARGET_FILE_DIR:tavrin>
          --x86-dir ${TAVRIN_FREI0R_BUILD} --version ${TAVRIN_LINUX_VERSION} --work ${CMAKE_BINARY_DIR}/hosts)
# All three need Debian's arm64 root, which the first of them to run makes (and the hosts' test
# unpacks the package into it for a while).
set_tests_properties(package_build_arm64 package_reproducible_arm64 arm64_hosts PROPERTIES RESOURCE_LOCK arm64_root)

# The frei0r adapter, its parameters, the mapping's rows, the amount's blend, the pipeline and the
# system's answers, as the native build's test_frei0r runs them (there under the sanitizers), on
# the arm64 objects under qemu-user: NEON against the reference models directly.
add_executable(test_arm64_units
  ${TAVRIN_SOURCE}/tests/frei0r_adapter_test.cpp ${TAVRIN_SOURCE}/tests/frei0r_param_text_test.cpp
  ${TAVRIN_SOURCE}/tests/mapping_rows_test.cpp ${TAVRIN_SOURCE}/tests/pipeline_test.cpp
  ${TAVRIN_SOURCE}/tests/system_linux_test.cpp ${TAVRIN_SOURCE}/tests/frei0r_pictures.cpp
  ${TAVRIN_SOURCE}/tests/reference.cpp ${TAVRIN_FREI0R_SOURCES})
target_include_directories(test_arm64_units PRIVATE ${TAVRIN_SOURCE})
target_compile_definitions(test_arm64_units PRIVATE
  TAVRIN_VERSION_MAJOR=${TAVRIN_LINUX_VERSION_MAJOR} TAVRIN_VERSION_MINOR=${TAVRIN_LINUX_VERSION_MINOR})
target_compile_options(test_arm64_units PRIVATE -O2 -Wall -Wextra -Werror)
target_link_libraries(test_arm64_units PRIVATE GTest::gtest_main)
add_test(NAME arm64_units COMMAND test_arm64_units)
# Its counts of joined threads wait for qemu-user's host threads to leave (tests/frei0r_pictures.h).
set_tests_properties(arm64_units PROPERTIES ENVIRONMENT TAVRIN_TEST_EMULATED=1)
