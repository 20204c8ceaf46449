# Every form of Tavrin's outputs on fixed inputs held byte for byte to the digests recorded in
# tests/golden/outputs.txt (tests/golden/golden.py): tavrin.auf through tavrin-host, tavrin.so and
# tavrin.dll loaded by path, the playground's modules, GStreamer, FFmpeg, melt and the editors'
# saved projects. Included by boundaries/frei0r/CMakeLists.txt: this preset's tavrin.so, and the win32, win64
# and web builds where `make test` puts them, since it builds every preset before any test runs.
add_test(NAME golden_outputs
         COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/golden/golden.py compare
                 --win32 ${CMAKE_SOURCE_DIR}/build/win32 --frei0r ${CMAKE_BINARY_DIR}
                 --win64 ${CMAKE_SOURCE_DIR}/build/win64 --web ${CMAKE_SOURCE_DIR}/build/web
                 --work ${CMAKE_BINARY_DIR}/golden)
# It starts an Xvfb of its own for kdenlive_render, on the first free display, as the editors'
# tests do: one at a time.
set_tests_properties(golden_outputs PROPERTIES RESOURCE_LOCK editors_xvfb)
