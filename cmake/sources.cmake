# Every source of the core, the pipeline, shared and the boundaries, one row each, and the one place
# any build or instruction-set check learns its sources from:
#   group  the layer it belongs to: core, pipeline, shared, editor, frei0r, web, obs, mlt; system for the
#          questions one system answers
#   ISA    the instruction set it is built for: baseline, sse2, avx2, avx512 (cmake/isa_options.cmake
#          says what each means on each target); a build takes a row only if it holds that set
#   in     the products it goes into: editor (tavrin.auf), frei0r (tavrin.so and tavrin.dll), web
#          (the playground's modules), host (tavrin-host), describe (tools/describe, which writes the
#          description out), obs (tavrin-obs.so: its own rows, on the frei0r rows below the
#          boundaries); test programs take a product's rows
#   marks  where it exists at all: x86, wasm or arm64 (one target family only), linux or windows
#          (one system only), an ISA (only where the build holds that width's workers); and
#          third-party (built without our warnings)
# Each product links its rows in this order, so a row's place is part of the products' bytes: a new
# source is a new row, best at the end of its kind.
include_guard(DIRECTORY)
include(${CMAKE_CURRENT_LIST_DIR}/isa_options.cmake)
get_filename_component(TAVRIN_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

set(TAVRIN_SOURCE_ROWS
  # source                                    group     ISA       in                        marks
  "boundaries/editor/filter_table.cpp         editor    baseline  editor"
  "shared/controls.cpp                        shared    baseline  editor,frei0r,web,describe"
  "boundaries/editor/settings_handler.cpp     editor    baseline  editor"
  "shared/control_changes.cpp                 shared    baseline  editor,web"
  "boundaries/editor/window_caption_win32.cpp editor    baseline  editor                    windows"
  "boundaries/editor/process_frame.cpp        editor    baseline  editor"
  "boundaries/editor/workers.cpp              editor    baseline  editor"
  "boundaries/editor/workers_avx512.cpp       editor    baseline  editor                    avx512"
  "core/kernel.cpp                            core      baseline  editor,frei0r,web,describe"
  "core/dispatch.cpp                          core      baseline  editor,frei0r,web"
  "core/cpu_features.cpp                      core      baseline  editor,frei0r,web         x86"
  "core/cpu_features_wasm.cpp                 core      baseline  web                       wasm"
  "core/cpu_features_arm64.cpp                core      baseline  frei0r                    arm64"
  "core/scalar_workers.cpp                    core      baseline  editor,frei0r,web"
  "core/sse2_workers.cpp                      core      sse2      editor,frei0r,web"
  "core/avx2_workers.cpp                      core      avx2      editor,frei0r,web"
  "core/avx512_workers.cpp                    core      avx512    editor,frei0r,web"
  "core/amount.cpp                            core      sse2      frei0r,web,describe"
  "core/amount_avx2.cpp                       core      avx2      frei0r,web"
  "core/amount_avx512.cpp                     core      avx512    frei0r,web"
  "core/yuv_planes.cpp                        core      baseline  frei0r,web,host"
  "shared/control_options.cpp                 shared    baseline  web,host"
  "shared/picture.cpp                         shared    baseline  web,host"
  "core/picture_frame.cpp                     core      baseline  web,host"
  "shared/stb_codecs.cpp                      shared    baseline  web,host                  third-party"
  "core/rgb_yc.cpp                            core      sse2      frei0r,web,host"
  "core/rgb_yc_avx2.cpp                       core      avx2      frei0r,web,host"
  "core/rgb_yc_avx512.cpp                     core      avx512    frei0r,web,host"
  "boundaries/frei0r/adapter.cpp              frei0r    baseline  frei0r"
  "boundaries/frei0r/param_text.cpp           frei0r    baseline  frei0r"
  "pipeline/parameters.cpp                    pipeline  baseline  frei0r,web,describe"
  "pipeline/frame_pipeline.cpp                pipeline  baseline  frei0r,web"
  "pipeline/description.cpp                   pipeline  baseline  describe"
  "boundaries/web/module.cpp                  web       baseline  web"
  "shared/worker_pool.cpp                     shared    baseline  frei0r,web"
  "shared/system_linux.cpp                    system    baseline  frei0r                    linux"
  "shared/system_windows.cpp                  system    baseline  frei0r                    windows"
  "shared/system_web.cpp                      system    baseline  web                       wasm"
  "boundaries/obs/frame_formats.cpp           obs       baseline  obs                       linux"
  "boundaries/obs/settings.cpp                obs       baseline  obs                       linux"
  "boundaries/obs/module.cpp                  obs       baseline  obs                       linux"
  "boundaries/obs/effect_filter.cpp           obs       baseline  obs                       linux"
  "boundaries/obs/effect_parameters.cpp       obs       baseline  obs                       linux"
  "boundaries/mlt/filter.cpp                  mlt       baseline  mlt                       linux"
)

set(TAVRIN_GROUPS core pipeline shared system editor frei0r web obs mlt)
set(TAVRIN_PRODUCTS editor frei0r web host describe obs mlt)

# The hosts that need nothing but the frame pipeline, one row each: the host's name (its folder
# under boundaries/, its group and its product), what it builds (program or module) and its
# sources in that folder. Its sources' rows follow from the row (baseline, on Linux), and its build,
# checks and test from cmake/pipeline_hosts.cmake: a new host is a row here and its own files.
set(TAVRIN_PIPELINE_HOSTS
  # host          builds    sources
)
set(TAVRIN_PIPELINE_HOST_KINDS program module)
foreach(row IN LISTS TAVRIN_PIPELINE_HOSTS)
  string(REGEX MATCHALL "[^ \t]+" fields "${row}")
  list(LENGTH fields count)
  list(POP_FRONT fields host kind)
  if(count LESS 3 OR NOT "${kind}" IN_LIST TAVRIN_PIPELINE_HOST_KINDS)
    message(FATAL_ERROR "tavrin: '${row}' is not: host program|module sources... (cmake/sources.cmake)")
  endif()
  list(APPEND TAVRIN_GROUPS ${host})
  list(APPEND TAVRIN_PRODUCTS ${host})
  foreach(source IN LISTS fields)
    list(APPEND TAVRIN_SOURCE_ROWS "boundaries/${host}/${source} ${host} baseline ${host} linux")
  endforeach()
endforeach()
set(TAVRIN_SYSTEMS linux windows)
set(TAVRIN_MARKS ${TAVRIN_FAMILIES} ${TAVRIN_SYSTEMS} ${TAVRIN_ISAS} third-party)

# The system this configure builds for, as the marks name it.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(TAVRIN_SYSTEM windows)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(TAVRIN_SYSTEM linux)
endif()

# tavrin_sources_fail(MESSAGE): a row or the tree that the list does not describe stops the configure.
function(tavrin_sources_fail message)
  message(FATAL_ERROR "tavrin: ${message} (cmake/sources.cmake)")
endfunction()

# Each row into TAVRIN_SOURCES (the paths, in order) and TAVRIN_SOURCE_<FIELD>_<path>.
function(tavrin_read_rows)
  set(sources)
  foreach(row IN LISTS TAVRIN_SOURCE_ROWS)
    string(REGEX MATCHALL "[^ \t]+" fields "${row}")
    list(LENGTH fields count)
    if(count LESS 4 OR count GREATER 5)
      tavrin_sources_fail("'${row}' is not: source group ISA products [marks]")
    endif()
    list(GET fields 0 source)
    list(GET fields 1 group)
    list(GET fields 2 isa)
    list(GET fields 3 products)
    string(REPLACE "," ";" products "${products}")
    set(marks)
    if(count EQUAL 5)
      list(GET fields 4 marks)
      string(REPLACE "," ";" marks "${marks}")
    endif()
    if(NOT EXISTS ${TAVRIN_SOURCE_ROOT}/${source})
      tavrin_sources_fail("${source} is listed but not there")
    endif()
    if("${source}" IN_LIST sources)
      tavrin_sources_fail("${source} is listed twice")
    endif()
    if(NOT "${group}" IN_LIST TAVRIN_GROUPS)
      tavrin_sources_fail("${source}: no group '${group}' (${TAVRIN_GROUPS})")
    endif()
    if(NOT "${isa}" IN_LIST TAVRIN_ISAS)
      tavrin_sources_fail("${source}: no instruction set '${isa}' (${TAVRIN_ISAS})")
    endif()
    foreach(product IN LISTS products)
      if(NOT "${product}" IN_LIST TAVRIN_PRODUCTS)
        tavrin_sources_fail("${source}: no product '${product}' (${TAVRIN_PRODUCTS})")
      endif()
    endforeach()
    foreach(mark IN LISTS marks)
      if(NOT "${mark}" IN_LIST TAVRIN_MARKS)
        tavrin_sources_fail("${source}: no mark '${mark}' (${TAVRIN_MARKS})")
      endif()
    endforeach()
    list(APPEND sources ${source})
    set(TAVRIN_SOURCE_GROUP_${source} ${group} PARENT_SCOPE)
    set(TAVRIN_SOURCE_ISA_${source} ${isa} PARENT_SCOPE)
    set(TAVRIN_SOURCE_IN_${source} ${products} PARENT_SCOPE)
    set(TAVRIN_SOURCE_MARKS_${source} ${marks} PARENT_SCOPE)
  endforeach()
  set(TAVRIN_SOURCES ${sources} PARENT_SCOPE)

  # Every source in those folders has its row: one left out would be built by no product, silently.
  set(globs)
  foreach(folder core pipeline shared boundaries)
    list(APPEND globs ${TAVRIN_SOURCE_ROOT}/${folder}/*.c ${TAVRIN_SOURCE_ROOT}/${folder}/*.cpp)
  endforeach()
  file(GLOB_RECURSE found RELATIVE ${TAVRIN_SOURCE_ROOT} CONFIGURE_DEPENDS ${globs})
  list(REMOVE_ITEM found ${sources})
  if(found)
    list(JOIN found ", " found)
    tavrin_sources_fail("${found}: in no row; add one for each: source group ISA products [marks]")
  endif()
endfunction()
tavrin_read_rows()

# tavrin_sources(VAR TARGET target [SYSTEM system] [ISAS isa...] [IN product...]
#                [GROUPS group...] [EXCEPT path...])
# VAR: the absolute paths, in the list's order, of the rows a build for TARGET (cmake/isa_options.cmake)
# on SYSTEM takes: those for one of the ISAS it holds (all of its target's unless given), whose
# marks it has, that go into every product of IN and, if given, belong
# to one of the GROUPS; less the EXCEPT paths.
function(tavrin_sources var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TARGET;SYSTEM" "ISAS;IN;GROUPS;EXCEPT")
  if(arg_UNPARSED_ARGUMENTS OR NOT DEFINED TAVRIN_TARGET_ISAS_${arg_TARGET})
    tavrin_sources_fail("tavrin_sources(${var} ${ARGN}): no such target or arguments")
  endif()
  if(NOT arg_ISAS)
    set(arg_ISAS ${TAVRIN_TARGET_ISAS_${arg_TARGET}})
  endif()
  foreach(isa IN LISTS arg_ISAS)
    if(NOT "${isa}" IN_LIST TAVRIN_TARGET_ISAS_${arg_TARGET})
      tavrin_sources_fail("${arg_TARGET} builds nothing for ${isa}")
    endif()
  endforeach()
  if(arg_SYSTEM AND NOT "${arg_SYSTEM}" IN_LIST TAVRIN_SYSTEMS)
    tavrin_sources_fail("no system '${arg_SYSTEM}' (${TAVRIN_SYSTEMS})")
  endif()
  set(has ${TAVRIN_TARGET_FAMILY_${arg_TARGET}} ${arg_SYSTEM} ${arg_ISAS} third-party)
  set(chosen)
  foreach(source IN LISTS TAVRIN_SOURCES)
    set(path ${TAVRIN_SOURCE_ROOT}/${source})
    set(in ${TAVRIN_SOURCE_IN_${source}})
    set(take TRUE)
    if(NOT "${TAVRIN_SOURCE_ISA_${source}}" IN_LIST arg_ISAS OR "${path}" IN_LIST arg_EXCEPT
       OR (arg_GROUPS AND NOT "${TAVRIN_SOURCE_GROUP_${source}}" IN_LIST arg_GROUPS))
      set(take FALSE)
    endif()
    foreach(mark IN LISTS TAVRIN_SOURCE_MARKS_${source})
      if(NOT "${mark}" IN_LIST has)
        set(take FALSE)
      endif()
    endforeach()
    foreach(product IN LISTS arg_IN)
      if(NOT "${product}" IN_LIST in)
        set(take FALSE)
      endif()
    endforeach()
    if(take)
      list(APPEND chosen ${path})
    endif()
  endforeach()
  set(${var} ${chosen} PARENT_SCOPE)
endfunction()

# tavrin_source_row(PATH ISA_VAR [THIRD_PARTY_VAR]): the instruction set of the row of PATH (an
# absolute path, as tavrin_sources gives), and whether it is third-party code.
function(tavrin_source_row path isa_var)
  file(RELATIVE_PATH source ${TAVRIN_SOURCE_ROOT} ${path})
  if(NOT "${source}" IN_LIST TAVRIN_SOURCES)
    tavrin_sources_fail("${path} has no row")
  endif()
  set(${isa_var} ${TAVRIN_SOURCE_ISA_${source}} PARENT_SCOPE)
  if(ARGC GREATER 2)
    if("third-party" IN_LIST TAVRIN_SOURCE_MARKS_${source})
      set(${ARGV2} TRUE PARENT_SCOPE)
    else()
      set(${ARGV2} FALSE PARENT_SCOPE)
    endif()
  endif()
endfunction()

# tavrin_third_party(OURS_VAR THEIRS_VAR PATH...): the paths split into our code and third-party code.
function(tavrin_third_party ours_var theirs_var)
  set(ours)
  set(theirs)
  foreach(path IN LISTS ARGN)
    tavrin_source_row(${path} isa third_party)
    if(third_party)
      list(APPEND theirs ${path})
    else()
      list(APPEND ours ${path})
    endif()
  endforeach()
  set(${ours_var} ${ours} PARENT_SCOPE)
  set(${theirs_var} ${theirs} PARENT_SCOPE)
endfunction()

# tavrin_isa_options(TARGET): every row compiled, by every target of the calling directory, with its
# instruction set's options on TARGET. A source property belongs to the directory that sets it, so
# each directory that builds listed sources calls this once.
function(tavrin_isa_options target)
  foreach(source IN LISTS TAVRIN_SOURCES)
    set(options ${TAVRIN_ISA_OPTIONS_${target}_${TAVRIN_SOURCE_ISA_${source}}})
    if(options)
      set_source_files_properties(${TAVRIN_SOURCE_ROOT}/${source} PROPERTIES COMPILE_OPTIONS "${options}")
    endif()
  endforeach()
endfunction()
