# SPDX-License-Identifier: MIT OR Apache-2.0
# cmake -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch> -P test_labels.cmake
#
# cmake/VakTesting.cmake on small projects: each case's CMakeLists lines
# and the message its configuration must fail with ("" when it must pass).
cmake_minimum_required(VERSION 3.25)
set(failures 0)
set(total 0)

function(fail message)
  message(SEND_ERROR "${message}")
  math(EXPR n "${failures} + 1")
  set(failures ${n} PARENT_SCOPE)
endfunction()

macro(configure_case name expected lines)
  math(EXPR total "${total} + 1")
  set(dir ${WORK_DIR}/case${total})
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${dir}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(labels NONE)
enable_testing()
include(${SOURCE_DIR}/cmake/VakTesting.cmake)
${lines}
")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir} -B ${dir}/build
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if("${expected}" STREQUAL "")
    if(NOT rc EQUAL 0)
      fail("${name}: the configuration failed: ${err}")
    endif()
  elseif(rc EQUAL 0 OR NOT err MATCHES "${expected}")
    fail("${name}: expected a failure matching \"${expected}\", got ${rc}: ${err}")
  endif()
endmacro()

configure_case("unlabelled add_test" "test t .*: add it with vak_add_test and its LABELS"
               [[add_test(NAME t COMMAND true)]])
configure_case("no LABELS" "test t: no LABELS" [[vak_add_test(NAME t COMMAND true)]])
configure_case("unknown label" "test t: unknown label \"sanitiser-safe\""
               [[vak_add_test(NAME t LABELS fast sanitiser-safe COMMAND true)]])
configure_case("fast and slow" "name neither or both of fast and slow"
               [[vak_add_test(NAME t LABELS fast slow COMMAND true)]])
configure_case("neither fast nor slow" "name neither or both of fast and slow"
               [[vak_add_test(NAME t LABELS python COMMAND true)]])
configure_case("no COMMAND" "a NAME and a COMMAND" [[vak_add_test(NAME t LABELS fast)]])

# Labels and properties set, and every argument reaching add_test as written:
# one holding semicolons, an empty one.
configure_case("labelled" ""
               [[vak_add_test(NAME t LABELS fast python PROPERTIES TIMEOUT 7 COMMAND sh -c "echo a; echo b" "" x)]])
if(rc EQUAL 0)
  file(READ ${dir}/build/CTestTestfile.cmake testfile)
  foreach(want [["sh" "-c" "echo a; echo b" "" "x")]] [[LABELS "fast;python"]] [[TIMEOUT "7"]])
    string(FIND "${testfile}" "${want}" at)
    if(at EQUAL -1)
      fail("labelled: no ${want} in CTestTestfile.cmake:\n${testfile}")
    endif()
  endforeach()
endif()

message(STATUS "test labels: ${failures} failures in ${total} cases")
if(failures)
  message(FATAL_ERROR "test labels: ${failures} failures")
endif()
