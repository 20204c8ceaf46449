# The hosts of TAVRIN_PIPELINE_HOSTS (cmake/sources.cmake), in the x86-64 Linux tree (the frei0r
# preset): each is its own sources on the rows tavrin.so takes below the boundaries (the core, the
# pipeline, shared and the system's answers), built with tavrin.so's flags into
# build/frei0r/<host>/tavrin-<host>, and checked as tavrin.so is: no name of the editor's records,
# every object within its instruction set, and tests/<host>_test.py, where there is one, run with
# the built file's path.
include_guard(DIRECTORY)

function(tavrin_pipeline_host host kind)
  tavrin_sources(below TARGET x86_64 SYSTEM ${TAVRIN_SYSTEM} IN frei0r GROUPS core pipeline shared system)
  tavrin_sources(own TARGET x86_64 SYSTEM ${TAVRIN_SYSTEM} IN ${host})
  set(target tavrin-${host})
  if(kind STREQUAL "program")
    add_executable(${target} ${below} ${own})
  else()
    add_library(${target} MODULE ${below} ${own})
    set_target_properties(${target} PROPERTIES PREFIX "")
  endif()
  target_include_directories(${target} PRIVATE ${TAVRIN_SOURCE_ROOT})
  target_compile_options(${target} PRIVATE -O2 -Wall -Wextra -Werror -ffile-prefix-map=${TAVRIN_SOURCE_ROOT}=.)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${host}
                                             LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${host})
  add_test(NAME ${host}_knows_no_record
    COMMAND python3 ${TAVRIN_SOURCE_ROOT}/tests/check_layers.py records ${CMAKE_NM} "$<TARGET_OBJECTS:${target}>"
    COMMAND_EXPAND_LISTS)
  tavrin_instruction_set_check(${host}_objects_within_their_instruction_sets x86_64 ${target})
  if(EXISTS ${TAVRIN_SOURCE_ROOT}/tests/${host}_test.py)
    add_test(NAME ${host} COMMAND python3 ${TAVRIN_SOURCE_ROOT}/tests/${host}_test.py $<TARGET_FILE:${target}>)
  endif()
endfunction()

foreach(row IN LISTS TAVRIN_PIPELINE_HOSTS)
  string(REGEX MATCHALL "[^ \t]+" fields "${row}")
  list(GET fields 0 host)
  list(GET fields 1 kind)
  tavrin_pipeline_host(${host} ${kind})
endforeach()
