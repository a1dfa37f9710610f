# SPDX-License-Identifier: MIT OR Apache-2.0
# cmake -DOUTPUT=<file> -DKEEP=<sym,...> -DPREFIX=<prefix> -DLINKER=<ld>
#       -DNM=<nm> -DOBJCOPY=<objcopy> -P localize.cmake <objects...>
#
# Links the objects into one relocatable object in which only the symbols
# KEEP stay global.  Every other defined symbol is renamed PREFIX<name> and
# made local, so that the same name in two such objects (two flavours with
# one state-interface prefix, an inline function or COMDAT group compiled
# with different ISA flags) can neither clash nor be merged by the linker.
# Undefined references (memcpy, memset) stay as they are.
cmake_minimum_required(VERSION 3.25)
set(objects "")
set(take OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(take)
    list(APPEND objects "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(take ON)
  endif()
endforeach()
string(REPLACE "," ";" KEEP "${KEEP}")
if(NOT objects)
  message(FATAL_ERROR "localize.cmake: no objects after --")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "${line} failed (${rc}):\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(joined ${OUTPUT}.joined.o)
run(${LINKER} -r -o ${joined} ${objects})

run(${NM} --defined-only --extern-only --format=posix ${joined})
string(REPLACE "\n" ";" lines "${run_output}")
set(renames "")
set(kept "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE " .*" "" sym "${line}")
  list(FIND KEEP "${sym}" k)
  if(k GREATER -1)
    list(APPEND kept ${sym})
  else()
    string(APPEND renames "${sym} ${PREFIX}${sym}\n")
  endif()
endforeach()
foreach(sym IN LISTS KEEP)
  if(NOT sym IN_LIST kept)
    message(FATAL_ERROR "localize.cmake: ${sym} is not defined in ${objects}")
  endif()
endforeach()

file(WRITE ${OUTPUT}.renames "${renames}")
list(JOIN KEEP "\n" keep_lines)
file(WRITE ${OUTPUT}.keep "${keep_lines}\n")
run(${OBJCOPY} --redefine-syms=${OUTPUT}.renames --keep-global-symbols=${OUTPUT}.keep
    ${joined} ${OUTPUT})
file(REMOVE ${joined})
