# The Debian package built from this tree's tavrin.so: its contents and lintian's word, and an
# install, the editors with it and a removal on this machine (as root, or through sudo). Included
# by boundaries/frei0r/CMakeLists.txt.
foreach(check build install)
  add_test(NAME package_${check}
           COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/package_test.py ${check}
                   --plugin-dir $<TARGET_FILE_DIR:tavrin> --work ${CMAKE_BINARY_DIR}/package/${check})
endforeach()
# tavrin.so built twice at two paths, and the package from each: the same bytes.
add_test(NAME package_reproducible
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-reproducible ${CMAKE_COMMAND} ${CMAKE_SOURCE_DIR}
          ${CMAKE_BINARY_DIR}/repro frei0r)
# The install runs the editors under an Xvfb of its own, as the editors' tests do.
set_tests_properties(package_install PROPERTIES RESOURCE_LOCK editors_xvfb TIMEOUT 1200)
# make deb's own list of packages: none of the Windows or web ones, and no foreign architecture.
add_test(NAME package_deb_target
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/deb_target_test.py --work ${CMAKE_BINARY_DIR}/deb-target)
# A project saved with Tavrin, once the package is gone: melt's one line, and the frame unfiltered.
add_test(NAME package_removed_project
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/removed_package_test.py --plugin-dir $<TARGET_FILE_DIR:tavrin>
          --work ${CMAKE_BINARY_DIR}/package/removed-project)
