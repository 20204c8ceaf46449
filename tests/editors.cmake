# The Linux editors' descriptions (editors/), scripts/install-linux, and the projects Kdenlive and
# Shotcut saved, rendered by melt against tavrin-host (from the win32 build tree, under Wine).
# Included by boundaries/frei0r/CMakeLists.txt. The desktop check runs both editors' windows (also as
# `make try-editors`, which keeps the screenshots); it passed ten runs in a row.
set(TAVRIN_WIN32_BUILD ${CMAKE_SOURCE_DIR}/build/win32 CACHE PATH
    "the win32 build tree whose tavrin.auf and tavrin-host.exe the host tests compare with")
foreach(check descriptions install kdenlive shotcut pitivi desktop)
  add_test(NAME editors_${check}
           COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/editors_test.py ${check}
                   --plugin-dir $<TARGET_FILE_DIR:tavrin> --win32 ${TAVRIN_WIN32_BUILD}
                   --work ${CMAKE_BINARY_DIR}/editors/${check})
endforeach()
# Each starts an Xvfb of its own on the first free display; one at a time, so that two never race
# for the same number.
set_tests_properties(editors_kdenlive editors_shotcut editors_desktop PROPERTIES RESOURCE_LOCK editors_xvfb)
# Shotcut's panel through Qt 6's qmllint, against stand-ins of the modules it imports: clean, so
# that Shotcut on Qt 6 has nothing to warn about.
add_test(NAME editors_shotcut_lint COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/shotcut_lint.py)
# The same panel run by Qt 6's qmltestrunner with Qt's real controls: it loads and takes a preset, and
# Qt prints no warning on the way (Qt 6 runs what it deprecates, and only says so at run time).
add_test(NAME editors_shotcut_qt6 COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/shotcut_qt6.py)
