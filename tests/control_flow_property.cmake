# SPDX-License-Identifier: MIT OR Apache-2.0
# cmake -DREADELF=<readelf> -DCC=<C compiler> -DFILES=<list file>
#       -DARCHIVE=<libvak.a> -DSHARED=<libvak.so> -DINCLUDE=<dir of vak/hash.h>
#       -DPROGRAM=<C program calling libvak> -P control_flow_property.cmake
#
# Control-flow protection (x86-64).  The linker marks a file with the IBT and
# shadow-stack property only when every object it links carries it, so:
#
# - every object FILES names ("object <path>": what the nine libraries and
#   vaksum link) and every member of ARCHIVE (libvak.a, whose objects are
#   libvak.so's too) carries it;
# - PROGRAM, compiled with -fcf-protection=full and linked with ARCHIVE into
#   one relocatable object, still carries it;
# - where the toolchain's own start files carry it (a program and a shared
#   library of an empty unit come out marked), every linked file FILES names
#   ("linked <path>": the libraries, libvak.so, vaksum) carries it, and so
#   does PROGRAM linked with ARCHIVE and with SHARED.  Toolchains whose crti.o
#   and crtn.o lack the property (Debian 12's) mark no linked file at all;
#   there the objects above are what the build controls.
cmake_minimum_required(VERSION 3.25)
set(property "x86 feature: IBT, SHSTK")
set(scratch ${CMAKE_CURRENT_BINARY_DIR}/control_flow_property)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})

# unmarked(<file> <var>): the files of `readelf -n <file>` (an archive's
# members, or the file itself) without the property.
function(unmarked file var)
  execute_process(COMMAND ${READELF} -nW ${file} OUTPUT_VARIABLE notes
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE ";" "," notes "${notes}")
  string(REPLACE "\n" ";" lines "${notes}")
  set(current "")
  if(NOT notes MATCHES "(^|\n)File: ")
    set(current ${file})
  endif()
  set(marked OFF)
  set(missing "")
  foreach(line IN LISTS lines ITEMS "File: ")
    if(line MATCHES "^File: (.*)$")
      if(current AND NOT marked)
        list(APPEND missing ${current})
      endif()
      set(current "${CMAKE_MATCH_1}")
      set(marked OFF)
    elseif(line MATCHES "${property}")
      set(marked ON)
    endif()
  endforeach()
  set(${var} "${missing}" PARENT_SCOPE)
endfunction()

function(compile out)
  execute_process(COMMAND ${CC} -fcf-protection=full ${ARGN} -o ${out}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CC} -fcf-protection=full ${ARGN}: ${err}")
  endif()
endfunction()

file(STRINGS ${FILES} entries)
set(objects "")
set(linked "")
foreach(entry IN LISTS entries)
  if(entry MATCHES "^object (.+)$")
    list(APPEND objects ${CMAKE_MATCH_1})
  elseif(entry MATCHES "^linked (.+)$")
    list(APPEND linked ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT objects OR NOT linked)
  message(FATAL_ERROR "${FILES} names no object or no linked file")
endif()

set(failures "")
foreach(file IN LISTS objects ITEMS ${ARCHIVE})
  unmarked(${file} missing)
  list(APPEND failures ${missing})
endforeach()

# The program and libvak.a as one relocatable object: the linker ANDs the
# property over the program's object and every member it pulls in.
compile(${scratch}/program.o -c -I${INCLUDE} ${PROGRAM})
compile(${scratch}/program_libvak.o -r -nostdlib ${scratch}/program.o ${ARCHIVE})
execute_process(COMMAND ${READELF} -sW ${scratch}/program_libvak.o OUTPUT_VARIABLE symbols
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT symbols MATCHES "FUNC +GLOBAL +DEFAULT +[0-9]+ vak_implementation\n")
  message(FATAL_ERROR "the program linked with ${ARCHIVE} does not define vak_implementation")
endif()
unmarked(${scratch}/program_libvak.o missing)
list(APPEND failures ${missing})

file(WRITE ${scratch}/empty.c "int main(void) { return 0; }\n")
compile(${scratch}/empty ${scratch}/empty.c)
compile(${scratch}/empty.so -shared -fPIC ${scratch}/empty.c)
unmarked(${scratch}/empty start_files)
unmarked(${scratch}/empty.so start_files_shared)
if(start_files OR start_files_shared)
  message(STATUS "the toolchain's start files lack the property: no linked file can carry it")
else()
  get_filename_component(libdir ${SHARED} DIRECTORY)
  compile(${scratch}/program_static ${scratch}/program.o ${ARCHIVE})
  compile(${scratch}/program_shared ${scratch}/program.o -L${libdir} -lvak)
  foreach(file IN LISTS linked ITEMS ${scratch}/program_static ${scratch}/program_shared)
    unmarked(${file} missing)
    list(APPEND failures ${missing})
  endforeach()
endif()

if(failures)
  list(JOIN failures "\n  " failures)
  message(FATAL_ERROR "without the IBT and shadow-stack property:\n  ${failures}")
endif()
list(LENGTH objects nobjects)
message(STATUS "${nobjects} objects, the members of ${ARCHIVE} and a program linked with it carry the property")
