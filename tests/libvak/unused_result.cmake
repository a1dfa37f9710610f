# SPDX-License-Identifier: MIT OR Apache-2.0
# cmake -DCOMPILER=<cc or c++> -DLANGUAGE=<c|c++> -DSTANDARD=<c99|c++17|...>
#       -DSOURCE=unused_result.c -DINCLUDE=<dir of vak/hash.h> [-DCAST_SILENCES=ON]
#       -P unused_result.cmake
#
# The unused-result declarations of <vak/hash.h> in one language standard:
#   - every function of the header that returns an int (an error code) is
#     declared VAK_NODISCARD;
#   - SOURCE, which drops each such result on a line marked "dropped", draws
#     an unused-result warning on each of those lines, one per function;
#   - with the results used, and (CAST_SILENCES) with them cast to void, it
#     compiles without any warning under -Wall -Wextra -pedantic -Werror.
cmake_minimum_required(VERSION 3.25)
set(header ${INCLUDE}/vak/hash.h)
file(READ ${header} text)
string(REGEX MATCHALL "\n(VAK_NODISCARD )?int vak_[a-z_0-9]+\\(" declared "${text}")
set(marked "")
foreach(d IN LISTS declared)
  string(REGEX REPLACE ".*(vak_[a-z_0-9]+)\\($" "\\1" name "${d}")
  if(NOT d MATCHES "VAK_NODISCARD")
    message(FATAL_ERROR "${header}: ${name} returns an error code but is not VAK_NODISCARD")
  endif()
  list(APPEND marked ${name})
endforeach()
if(NOT marked)
  message(FATAL_ERROR "${header}: no VAK_NODISCARD function found")
endif()

get_filename_component(compiler_name ${COMPILER} NAME)
string(MAKE_C_IDENTIFIER "unused_result_${compiler_name}_${STANDARD}" object)
set(flags -c -o ${object}.o -x ${LANGUAGE} -std=${STANDARD} -Wall -Wextra -pedantic -I${INCLUDE})
function(compile result)
  execute_process(COMMAND ${COMPILER} ${flags} ${ARGN} ${SOURCE}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} "${rc}" PARENT_SCOPE)
  set(compiler_output "${out}${err}" PARENT_SCOPE)
endfunction()

# The lines that drop a result, by function.
file(STRINGS ${SOURCE} lines)
set(number 0)
set(dropped "")
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(line MATCHES "(vak_[a-z_0-9]+)\\(.*/\\* dropped \\*/")
    list(APPEND dropped ${CMAKE_MATCH_1})
    set(line_of_${CMAKE_MATCH_1} ${number})
  endif()
endforeach()
foreach(name IN LISTS marked)
  if(NOT name IN_LIST dropped)
    message(FATAL_ERROR "${SOURCE} does not drop the result of ${name}")
  endif()
endforeach()

compile(rc)
get_filename_component(file ${SOURCE} NAME)
set(missing "")
foreach(name IN LISTS dropped)
  if(NOT compiler_output MATCHES "${file}:${line_of_${name}}:[0-9]+: warning: [^\n]*unused-result")
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${STANDARD}: no unused-result warning for ${missing}:\n${compiler_output}")
endif()

set(uses "failed|=")
if(CAST_SILENCES)
  list(APPEND uses "(void)")
endif()
foreach(use IN LISTS uses)
  compile(rc -Werror "-DUSE=${use}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${STANDARD}, results used as USE=${use}: not clean:\n${compiler_output}")
  endif()
endforeach()
file(REMOVE ${object}.o)
list(LENGTH dropped n)
message(STATUS "${STANDARD}: ${n} dropped results warned, none when used")
