# The READMEs and docs/: their links, their shell blocks run as a reader pastes them, and the
# archives that carry them. Included by boundaries/frei0r/CMakeLists.txt: the blocks run this preset's
# tavrin.so in FFmpeg, melt and GStreamer, and find the win32 and web builds where `make test`
# puts them (build/win32, build/web), since it builds every preset before any test runs.
foreach(check links commands archives)
  add_test(NAME docs_${check} COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/docs_test.py ${check})
endforeach()
