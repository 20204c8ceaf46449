# The description (pipeline/description.h). In the native tree: pipeline/description.json and every
# file editors/generate writes from it, against what tools/describe and editors/generate write now,
# and the plug-in's code page 932 labels against the description's words. In the web tree: every
# copy outside the C++ code (the editors' panels, the playground's page in chromium, the
# documents) against the description.
if(TAVRIN_WEB)
  add_test(NAME description_consumers
           COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/description_test.py consumers ${TAVRIN_WEB_OUT}
                   ${CMAKE_BINARY_DIR}/description-consumers)
else()
  add_test(NAME description_current
           COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/description_test.py current $<TARGET_FILE:tavrin_describe>
                   ${CMAKE_BINARY_DIR}/description-current)
endif()
