# libmlttavrin.so in Debian's melt, against tavrin-host (from the win32 build tree, under Wine) and
# tavrin.so. Included by boundaries/mlt/CMakeLists.txt.
set(TAVRIN_WIN32_BUILD ${CMAKE_SOURCE_DIR}/build/win32 CACHE PATH
    "the win32 build tree whose tavrin.auf and tavrin-host.exe the host tests compare with")
foreach(check yuv rgba amount project)
  add_test(NAME mlt_native_${check}
           COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/mlt_native.py ${check}
                   --module $<TARGET_FILE:tavrin_mlt> --plugin-dir $<TARGET_FILE_DIR:tavrin> --win32 ${TAVRIN_WIN32_BUILD}
                   --work ${CMAKE_BINARY_DIR}/mlt-native/${check})
endforeach()
