# SPDX-License-Identifier: MIT OR Apache-2.0
# cmake -DINPUT=tests/data/known_answers.txt -DOUTPUT=<file> -P known_answers.cmake
#
# Writes the digest lines of the known-answer file as C++ initialisers for
# vaksum --self-test, one per line:
#     {WIDTH, HASHBITLEN, "MESSAGE", DATABITLEN, "LEADING-DIGEST-HEX"},
# with "text:" messages turned into "hex:" ones, so that the program needs
# only "empty", "hex:" and "count:".  The output is rewritten only when it
# changes.
file(STRINGS ${INPUT} lines REGEX "^digest[ \t]")
set(rows "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^digest[ \t]+([0-9]+)[ \t]+([0-9]+)[ \t]+([^ \t]+)[ \t]+([0-9]+)[ \t]+([0-9a-fA-F]+)[ \t]*$")
    message(FATAL_ERROR "${INPUT}: a digest line that does not parse: ${line}")
  endif()
  set(width ${CMAKE_MATCH_1})
  set(bits ${CMAKE_MATCH_2})
  set(text ${CMAKE_MATCH_3})
  set(databits ${CMAKE_MATCH_4})
  set(leading ${CMAKE_MATCH_5})
  if(text MATCHES "^text:(.*)$")
    string(HEX "${CMAKE_MATCH_1}" hex)
    set(text "hex:${hex}")
  elseif(NOT text MATCHES "^(empty|hex:([0-9a-fA-F][0-9a-fA-F])*|count:[0-9]+)$")
    message(FATAL_ERROR "${INPUT}: a message vaksum cannot make: ${text}")
  endif()
  string(APPEND rows "    {${width}, ${bits}, \"${text}\", ${databits}, \"${leading}\"},\n")
endforeach()
if(rows STREQUAL "")
  message(FATAL_ERROR "${INPUT}: no digest lines")
endif()
file(WRITE ${OUTPUT}.new
     "// Generated from tests/data/known_answers.txt by tools/vaksum/known_answers.cmake;\n"
     "// do not edit.\n${rows}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
