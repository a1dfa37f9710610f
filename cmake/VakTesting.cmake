# SPDX-License-Identifier: MIT OR Apache-2.0
# How tests are declared, with their labels where they are written.
#
# Labels, for ctest -L / -LE and the test presets:
#   fast, slow      seconds at most, or more (messages of 4 GiB, emulated
#                   processors, builds of the installed tree, benchmarks)
#   avx2, avx512    runs code of that instruction set, and skips itself
#                   where libvak says this processor cannot run it
#   sanitizer-safe  what it checks holds in a sanitizer build as well
#   python          runs a Python program
# Every test is fast or slow; a test is sanitizer-safe unless it checks what a
# sanitizer's runtime changes (the libraries a library needs, its writable
# data and constructors, the instructions of its code, the depth of its
# stack) or takes too long under one.  VAK_TEST_LABELS is the label of a
# quick test run everywhere.
#
# A test program's tests come from vak_add_test (its LABELS) or from
# vak_discover_tests (GoogleTest cases, labelled in their source:
# tests/harness/labels.hpp).  A test without labels fails the configuration
# or the build.
set(VAK_TEST_LABELS fast sanitizer-safe)

# vak_check_labels(<where> <label>...): the labels are known and name
# exactly one of fast and slow.
function(vak_check_labels where)
  set(speeds 0)
  foreach(label IN LISTS ARGN)
    if(NOT label MATCHES "^(fast|slow|sanitizer-safe|python|avx2|avx512)$")
      message(FATAL_ERROR "${where}: unknown label \"${label}\"")
    endif()
    if(label MATCHES "^(fast|slow)$")
      math(EXPR speeds "${speeds} + 1")
    endif()
  endforeach()
  if(NOT speeds EQUAL 1)
    message(FATAL_ERROR "${where}: the labels \"${ARGN}\" name neither or both of fast and slow")
  endif()
endfunction()

# vak_add_test(NAME <name> LABELS <label>... [PROPERTIES <property> <value>...]
#              COMMAND <command> [<arg>...] [WORKING_DIRECTORY <dir>])
#
# add_test with its labels, which it requires, and other test properties.
# Each argument reaches add_test as it was written, empty or holding a
# semicolon (a shell command's).
function(vak_add_test)
  set(name "")
  set(labels "")
  set(add "")         # add_test's arguments after the name, each bracket-quoted
  set(properties "")  # set_tests_properties' likewise
  set(section "")
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE ${last})
    set(arg "${ARGV${i}}")
    if(arg MATCHES "^(NAME|LABELS|PROPERTIES|COMMAND|WORKING_DIRECTORY)$")
      set(section ${arg})
      if(section MATCHES "^(COMMAND|WORKING_DIRECTORY)$")
        string(APPEND add " ${section}")
      endif()
    elseif(section STREQUAL "NAME")
      set(name "${arg}")
    elseif(section STREQUAL "LABELS")
      list(APPEND labels "${arg}")
    elseif(section STREQUAL "PROPERTIES")
      string(APPEND properties " [==[${arg}]==]")
    elseif(section MATCHES "^(COMMAND|WORKING_DIRECTORY)$")
      string(APPEND add " [==[${arg}]==]")
    else()
      message(FATAL_ERROR "vak_add_test: \"${arg}\" before NAME")
    endif()
  endforeach()
  if(NOT name OR NOT add MATCHES "^ COMMAND [^ ]")
    list(JOIN ARGV " " call)
    message(FATAL_ERROR "vak_add_test(${call}): a NAME and a COMMAND")
  endif()
  if(NOT labels)
    message(FATAL_ERROR "test ${name}: no LABELS")
  endif()
  vak_check_labels("test ${name}" ${labels})
  cmake_language(EVAL CODE "add_test(NAME [==[${name}]==]${add})
set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${labels}]==]${properties})")
  set_property(GLOBAL APPEND PROPERTY VAK_LABELLED_TESTS ${name})
endfunction()

# vak_discover_tests(<target> [<gtest_discover_tests options>...])
#
# The GoogleTest cases of <target> as ctest tests, with the labels their
# source declares (tests/harness/labels.hpp; the program's main is
# vak-test-main's), and avx2 or avx512 where the case's parameter is a row
# of the library table that needs that instruction set.  After each build
# the program writes its cases' labels; a case without them fails the build.
function(vak_discover_tests target)
  target_link_libraries(${target} PRIVATE vak-test-main)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_LIST ${target}_TESTS ${ARGN})
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.txt)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${target} --vak_list_labels=${labels_file}
                     COMMENT "Labels of the cases of ${target}" VERBATIM)
  set(rules "")
  get_property(rows GLOBAL PROPERTY VAK_LIBRARIES)
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 name)
    list(GET fields 4 isa)
    if(NOT isa STREQUAL "baseline")
      string(APPEND rules "  if(param STREQUAL \"${name}\")
    list(APPEND labels ${isa})
  endif()
")
    endif()
  endforeach()
  # Run by ctest after the discovered cases are defined; one line of the
  # labels file per case, in the same order.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${script}
       "if(EXISTS \"${labels_file}\")
  file(STRINGS \"${labels_file}\" lines)
else()
  set(lines \"\")
endif()
list(LENGTH ${target}_TESTS tests)
list(LENGTH lines labelled)
if(NOT tests EQUAL labelled)
  message(FATAL_ERROR \"${target}: \${tests} cases and \${labelled} lines in ${labels_file}: build ${target}\")
endif()
foreach(test line IN ZIP_LISTS ${target}_TESTS lines)
  string(REGEX MATCH \"^([^\\t]*)\\t(.*)$\" fields \"\${line}\")
  string(REPLACE \" \" \";\" labels \"\${CMAKE_MATCH_1}\")
  set(param \"\${CMAKE_MATCH_2}\")
${rules}"
       "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"\${labels}\")
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# Every test added with add_test has come through vak_add_test.  Run at the
# end of the configuration.
function(vak_check_every_test_labelled directory)
  get_property(tests DIRECTORY ${directory} PROPERTY TESTS)
  get_property(labelled GLOBAL PROPERTY VAK_LABELLED_TESTS)
  foreach(test IN LISTS tests)
    if(NOT test IN_LIST labelled)
      message(FATAL_ERROR "test ${test} (${directory}): add it with vak_add_test and its LABELS")
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    vak_check_every_test_labelled(${subdirectory})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vak_check_every_test_labelled ${PROJECT_SOURCE_DIR})
