# tavrin-obs.so inside Debian's libobs, headless under Xvfb (tests/obs_test.cpp, driven by
# tests/obs_test.py: the clips, the program, then tavrin-host on the Y4M pairs it wrote), and the
# same program and module under ASan. The program also links the module's frame layouts with what
# they stand on, to hand them the layouts no clip brings, and its effect's uniforms, for its bench. Included by boundaries/obs/CMakeLists.txt.
find_package(X11 REQUIRED)
set(TAVRIN_OBS_WIN32_BUILD ${CMAKE_SOURCE_DIR}/build/win32 CACHE PATH
    "the win32 build tree whose tavrin.auf and tavrin-host.exe the OBS tests compare with")

# tavrin_obs_test(NAME PLUGINS_DIR [OPTION...]): the test program NAME, built with OPTIONs, for the
# module in PLUGINS_DIR.
function(tavrin_obs_test name)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/obs_test.cpp ${CMAKE_SOURCE_DIR}/tests/frei0r_pictures.cpp
    ${CMAKE_SOURCE_DIR}/tests/reference.cpp ${TAVRIN_OBS_BELOW} ${CMAKE_SOURCE_DIR}/boundaries/obs/frame_formats.cpp
    ${CMAKE_SOURCE_DIR}/boundaries/obs/effect_parameters.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -O1 -g -Wall -Wextra -Werror ${ARGN})
  target_link_options(${name} PRIVATE ${ARGN})
  target_link_libraries(${name} PRIVATE OBS::libobs X11::X11 GTest::gtest ${CMAKE_DL_LIBS})
endfunction()

tavrin_obs_test(obs_test)
add_dependencies(obs_test tavrin-obs tavrin)
add_test(NAME obs_headless COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/obs_test.py headless
  --program $<TARGET_FILE:obs_test> --plugins ${CMAKE_BINARY_DIR}/obs-plugins --frei0r $<TARGET_FILE:tavrin>
  --win32 ${TAVRIN_OBS_WIN32_BUILD} --work ${CMAKE_CURRENT_BINARY_DIR}/obs_headless)

set(TAVRIN_OBS_ASAN -fsanitize=address -fno-omit-frame-pointer)
tavrin_obs_module(tavrin-obs-asan ${CMAKE_BINARY_DIR}/obs-plugins-asan ${TAVRIN_OBS_ASAN})
tavrin_obs_test(obs_test_asan ${TAVRIN_OBS_ASAN})
add_dependencies(obs_test_asan tavrin-obs-asan tavrin)
add_test(NAME obs_headless_asan COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/obs_test.py headless
  --program $<TARGET_FILE:obs_test_asan> --plugins ${CMAKE_BINARY_DIR}/obs-plugins-asan --frei0r $<TARGET_FILE:tavrin>
  --win32 ${TAVRIN_OBS_WIN32_BUILD} --work ${CMAKE_CURRENT_BINARY_DIR}/obs_headless_asan)
set_tests_properties(obs_headless obs_headless_asan PROPERTIES TIMEOUT 900 RESOURCE_LOCK obs_xvfb)

# Debian's OBS window under Xvfb, the module in a fresh user's plug-in folder; the Filters dialog's
# screenshot in build/frei0r/obs/obs_window/shots.
add_test(NAME obs_window COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/obs_test.py window
  --plugins ${CMAKE_BINARY_DIR}/obs-plugins --win32 ${TAVRIN_OBS_WIN32_BUILD} --work ${CMAKE_CURRENT_BINARY_DIR}/obs_window/work
  --shots ${CMAKE_CURRENT_BINARY_DIR}/obs_window/shots)
# One Xvfb of xvfb-run -a at a time: two that start together can pick the same display.
set_tests_properties(obs_window PROPERTIES TIMEOUT 600 RESOURCE_LOCK obs_xvfb)

# The tavrin-obs Debian package: its files, its dependencies and lintian's word.
add_test(NAME obs_package COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/obs_test.py package
  --plugin-dir ${CMAKE_BINARY_DIR} --work ${CMAKE_CURRENT_BINARY_DIR}/obs_package)

# make bench's harness of the async filter (tests/obs_filter_bench.cpp, run by tools/bench/run.py):
# the module's frame routine with what it stands on, as the module builds them.
add_executable(obs_bench_filter ${CMAKE_SOURCE_DIR}/tests/obs_filter_bench.cpp ${TAVRIN_OBS_BELOW}
  ${CMAKE_SOURCE_DIR}/boundaries/obs/frame_formats.cpp)
target_include_directories(obs_bench_filter PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(obs_bench_filter PRIVATE -O2 -Wall -Wextra -Werror)
target_link_libraries(obs_bench_filter PRIVATE OBS::libobs Threads::Threads)
