# tavrin_instruction_set_check(NAME TARGET OBJECT_TARGET...): the test NAME, which holds every object
# of the OBJECT_TARGETs, built for TARGET (cmake/isa_options.cmake), to the instruction set of its
# source's row (cmake/sources.cmake) with scripts/check-no-sse. An object of no row is held to the
# baseline, the strictest.
include_guard(DIRECTORY)
include(${CMAKE_CURRENT_LIST_DIR}/sources.cmake)

function(tavrin_instruction_set_check name target)
  # Each instruction set's rows as one pattern that an object's path ends with.
  set(wider)
  foreach(source IN LISTS TAVRIN_SOURCES)
    set(isa ${TAVRIN_SOURCE_ISA_${source}})
    if(NOT isa STREQUAL "baseline" AND "${isa}" IN_LIST TAVRIN_TARGET_ISAS_${target})
      string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "${source}")
      list(APPEND rows_${isa} ${pattern})
      list(APPEND wider ${pattern})
    endif()
  endforeach()
  set(arguments)
  foreach(isa IN LISTS TAVRIN_TARGET_ISAS_${target})
    set(word ${TAVRIN_ISA_CHECK_${target}_${isa}})
    if(word STREQUAL "-")
      message(FATAL_ERROR "tavrin: no instruction-set check for ${isa} objects on ${target}")
    endif()
    if(isa STREQUAL "baseline")
      set(filter EXCLUDE)
      set(rows ${wider})
    else()
      set(filter INCLUDE)
      set(rows ${rows_${isa}})
      if(NOT rows)
        continue()
      endif()
    endif()
    list(JOIN rows "|" rows)
    foreach(object_target IN LISTS ARGN)
      set(objects $<TARGET_OBJECTS:${object_target}>)
      if(rows)
        set(objects "$<FILTER:${objects},${filter},/(${rows})\\.o(bj)?$>")
      endif()
      # WORD before each object; nothing at all where none is of this instruction set.
      list(APPEND arguments "$<$<BOOL:${objects}>:${word}$<SEMICOLON>>$<JOIN:${objects},$<SEMICOLON>${word}$<SEMICOLON>>")
    endforeach()
  endforeach()
  add_test(NAME ${name}
    COMMAND ${TAVRIN_SOURCE_ROOT}/scripts/check-no-sse ${CMAKE_OBJDUMP} ${arguments}
    COMMAND_EXPAND_LISTS)
endfunction()
