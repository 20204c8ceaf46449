# tavrin.so in the real hosts, Debian's ffmpeg and melt, compared pixel for pixel with tavrin-host
# (from the win32 build tree, run under Wine) and with each other. Included by boundaries/frei0r/CMakeLists.txt.
set(TAVRIN_WIN32_BUILD ${CMAKE_SOURCE_DIR}/build/win32 CACHE PATH
    "the win32 build tree whose tavrin.auf and tavrin-host.exe the host tests compare with")
foreach(check ffmpeg-host melt-host melt-ffmpeg melt-project gst-launch ges gst-live amount refused)
  add_test(NAME frei0r_${check}
           COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/frei0r_hosts.py ${check}
                   --plugin-dir $<TARGET_FILE_DIR:tavrin> --win32 ${TAVRIN_WIN32_BUILD}
                   --work ${CMAKE_BINARY_DIR}/frei0r-hosts/${check})
endforeach()
