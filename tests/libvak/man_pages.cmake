# SPDX-License-Identifier: MIT OR Apache-2.0
# cmake -DNM=<nm> -DLIBRARY=<libvak.so> [-DLIBRARIES=<lib.so>|<lib.so>...]
#       -DMAN_DIR=<dir holding man3/> [-DMAN=<man>] -P man_pages.cmake
#
# Every function that LIBRARY (libvak) and each of LIBRARIES (the nine
# libraries, separated by '|') export has a page in MAN_DIR/man3 (its own or
# a .so link to a shared one), and, when MAN is given, every page renders
# under `man --warnings` without a message (a .so link only when its target
# exists).
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" libraries "${LIBRARY}|${LIBRARIES}")
list(REMOVE_ITEM libraries "")
set(functions "")
foreach(library IN LISTS libraries)
  execute_process(COMMAND ${NM} -D --defined-only --format=posix ${library}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "(^|\n)[A-Za-z_][A-Za-z_0-9]* [Tt]" exported "${symbols}")
  list(TRANSFORM exported REPLACE "^\n?([^ ]*) .*" "\\1")
  if(NOT exported)
    message(FATAL_ERROR "${library} exports no function")
  endif()
  list(APPEND functions ${exported})
endforeach()
list(REMOVE_DUPLICATES functions)
set(missing "")
foreach(f IN LISTS functions)
  if(NOT EXISTS ${MAN_DIR}/man3/${f}.3)
    list(APPEND missing ${f})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "exported without a manual page in ${MAN_DIR}/man3: ${missing}")
endif()
foreach(overview IN ITEMS libvak CryptHash vak_state_interface)
  if(NOT EXISTS ${MAN_DIR}/man3/${overview}.3)
    message(FATAL_ERROR "no ${overview}(3)")
  endif()
endforeach()

file(GLOB pages RELATIVE ${MAN_DIR} ${MAN_DIR}/man3/*.3)
list(LENGTH functions nfunctions)
list(LENGTH pages npages)
if(MAN)
  foreach(page IN LISTS pages)
    # A link page is rendered once, as its target: here it needs only that.
    file(READ ${MAN_DIR}/${page} text LIMIT 200)
    if(text MATCHES "^\\.so ([^\n]+)\n$")
      if(NOT EXISTS ${MAN_DIR}/${CMAKE_MATCH_1})
        message(FATAL_ERROR "${page} links to ${CMAKE_MATCH_1}, which does not exist")
      endif()
      continue()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80
                            ${MAN} --warnings -l ${page}
                    WORKING_DIRECTORY ${MAN_DIR}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT err STREQUAL "" OR out STREQUAL "")
      message(FATAL_ERROR "man --warnings -l ${page}: exit ${rc}\n${err}")
    endif()
  endforeach()
  message(STATUS "${nfunctions} exported functions, each with a page; ${npages} pages and links render without warnings")
else()
  message(STATUS "${nfunctions} exported functions, each with a page (no man program: not rendered)")
endif()
