# SPDX-License-Identifier: MIT OR Apache-2.0
# vak_library(<name> WIDTH <1280|1536> PREFIX <prefix>
#             SOURCES <files...> [AVX2_SOURCES <files...>] [AVX512_SOURCES <files...>]
#             [MODE_ISA baseline|avx2|avx512] [KERNELS vak1280|vak1280-absorb|vak1536]
#             [ABSORB <name prefix>] [EXPORTS <symbols...>])
#
# Builds one shared library: the hash mode bound to WIDTH and PREFIX, the
# flavour's SOURCES, and an export list of CryptHash, the nine state-interface
# operations of PREFIX and EXPORTS.  On x86-64 every C/C++ unit is compiled for
# baseline x86-64 whatever flags the toolchain adds; AVX2_SOURCES (and the mode when
# MODE_ISA is avx2) additionally get -mavx2, AVX512_SOURCES (and the mode
# when MODE_ISA is avx512) -mavx512f -mavx512vl.  KERNELS names the kernel set
# the library exports.  ABSORB names the library's multi-block absorb
# routines, <name prefix>_r<rate bytes> for the three rates of the width:
# its CryptHash hands whole blocks to them (vak1280-absorb implies
# vak_absorb_blocks_dm).  Each library is recorded in the global properties
# VAK_LIBRARY_TARGETS (the names) and VAK_LIBRARIES (one row each for the
# library table below, with the instruction set it needs: baseline, avx2 or
# avx512).  The flavour's sources are compiled a second time for libvak,
# <name>-libvak-objects, under names of their own (mode/vak_names.h).

set(VAK_STATE_OPERATIONS
    Initialize AddBytes OverwriteBytes OverwriteWithZeroes ExtractBytes
    ExtractAndAddBytes Permute_Nrounds Permute_6rounds Permute_12rounds)

# Baseline x86-64: no VEX-encoded instruction can be generated.  Elsewhere
# only the portable flavours are built (libraries/CMakeLists.txt), with the
# toolchain's own baseline.
if(VAK_X86_64)
  set(VAK_BASELINE_FLAGS -march=x86-64 -mtune=generic -mno-avx -mno-bmi -mno-bmi2)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  # Atomics as inline instructions of the base architecture: by default GCC
  # calls libgcc helpers whose processor probe is a static constructor.
  set(VAK_BASELINE_FLAGS -mno-outline-atomics)
else()
  set(VAK_BASELINE_FLAGS "")
endif()
set(VAK_AVX2_FLAGS -mavx2)
set(VAK_AVX512_FLAGS -mavx512f -mavx512vl)
set(VAK_LIBRARY_CXX_FLAGS
    -fvisibility=hidden -fvisibility-inlines-hidden -fno-exceptions -fno-rtti
    -fno-threadsafe-statics -Wall -Wextra)

# vak_isa_flags(<baseline|avx2|avx512> <var>): the compiler flags of a unit
# built for that instruction set.
function(vak_isa_flags isa var)
  set(flags ${VAK_BASELINE_FLAGS})
  if(isa STREQUAL "avx2")
    list(APPEND flags ${VAK_AVX2_FLAGS})
  elseif(isa STREQUAL "avx512")
    list(APPEND flags ${VAK_AVX512_FLAGS})
  elseif(NOT isa STREQUAL "baseline")
    message(FATAL_ERROR "instruction set ${isa}: baseline, avx2 or avx512")
  endif()
  set(${var} ${flags} PARENT_SCOPE)
endfunction()

# vak_without_ubsan(<target> [<sources...>])
#
# Leaves UndefinedBehaviorSanitizer out of a target, or out of some of its
# sources, in a GCC sanitizer build.  For the fully unrolled rounds of the
# lane-sliced permutation, whose vector operations it has nothing to check
# in, GCC 12 takes minutes under it; AddressSanitizer still watches every
# load and store there.
function(vak_without_ubsan target)
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*undefined"))
    return()
  endif()
  if(ARGN)
    set_property(SOURCE ${ARGN} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
        -fno-sanitize=undefined)
  else()
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

function(vak_library name)
  cmake_parse_arguments(V "" "WIDTH;PREFIX;MODE_ISA;KERNELS;ABSORB"
      "SOURCES;AVX2_SOURCES;AVX512_SOURCES;EXPORTS" ${ARGN})
  if(NOT V_MODE_ISA)
    set(V_MODE_ISA baseline)
  endif()
  if(NOT V_KERNELS)
    set(V_KERNELS none)
  endif()
  if(V_KERNELS STREQUAL "vak1280-absorb")
    set(V_ABSORB vak_absorb_blocks_dm)
  endif()
  # The instruction set the library needs, for the library table.
  if(V_AVX512_SOURCES OR V_MODE_ISA STREQUAL "avx512")
    set(isa avx512)
  elseif(V_AVX2_SOURCES OR V_MODE_ISA STREQUAL "avx2")
    set(isa avx2)
  else()
    set(isa baseline)
  endif()

  # The flavour's name in symbols and namespaces, and the flags of the hash
  # mode bound to it.
  string(REPLACE "-" "_" tag ${name})
  vak_isa_flags(${V_MODE_ISA} mode_flags)

  # The hash mode, compiled for this library alone.
  add_library(${name}-mode OBJECT ${PROJECT_SOURCE_DIR}/mode/CryptHash_AlgorithmInstance.cpp)
  target_compile_definitions(${name}-mode PRIVATE
      VAK_WIDTH=${V_WIDTH} VAK_PREFIX=${V_PREFIX} VAK_UNIT=${tag}
      $<$<BOOL:${V_ABSORB}>:VAK_ABSORB_PREFIX=${V_ABSORB}>)
  target_compile_options(${name}-mode PRIVATE ${VAK_LIBRARY_CXX_FLAGS} ${mode_flags})
  target_include_directories(${name}-mode PRIVATE ${PROJECT_SOURCE_DIR}/mode)

  # The flavour: permutation, state interface and kernels.  The library links
  # them under their own names; libvak links the same sources compiled
  # again, each C and assembly symbol prefixed with vak_<tag>_ (VAK_SYMBOL,
  # mode/vak_names.h).  Both compile in this directory, so per-source options
  # set by the library's file reach both.
  foreach(objects IN ITEMS ${name}-objects ${name}-libvak-objects)
    add_library(${objects} OBJECT ${V_SOURCES} ${V_AVX2_SOURCES} ${V_AVX512_SOURCES})
    # Flavour units name headers of other folders by their path from the top
    # ("vak1280/plain/..."), the mode's and the assembly headers (with the
    # generated vak_rc_vectors.h) by their file name.
    target_include_directories(${objects} PRIVATE
        ${PROJECT_SOURCE_DIR}/mode ${PROJECT_SOURCE_DIR}/asm ${VAK_ASM_GENERATED_DIR}
        ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
    if(TARGET vak-rc-vectors)
      add_dependencies(${objects} vak-rc-vectors)
    endif()
    target_compile_options(${objects} PRIVATE
        $<$<COMPILE_LANGUAGE:C,CXX>:${VAK_LIBRARY_CXX_FLAGS} ${VAK_BASELINE_FLAGS}>)
    target_compile_definitions(${objects} PRIVATE VAK_UNIT=${tag})
    if(V_KERNELS STREQUAL "vak1280-absorb")
      target_compile_definitions(${objects} PRIVATE VAK_ABSORB_KERNELS=1)
    endif()
  endforeach()
  set(symbol_prefix vak_${tag}_)
  target_compile_definitions(${name}-libvak-objects PRIVATE VAK_SYMBOL_PREFIX=${symbol_prefix})
  # Built only when libvak is.
  set_target_properties(${name}-libvak-objects PROPERTIES EXCLUDE_FROM_ALL ON)
  foreach(src IN LISTS V_AVX2_SOURCES)
    set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS ${VAK_AVX2_FLAGS})
  endforeach()
  foreach(src IN LISTS V_AVX512_SOURCES)
    set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS ${VAK_AVX512_FLAGS})
  endforeach()
  # What libvak needs to bind the hash mode to the flavour (libvak_flavour):
  # its tag (unit name), the prefix of its symbols there, its state-interface
  # prefix, absorb routines (or empty), the instruction set of the mode and
  # the one the flavour needs.
  set_target_properties(${name}-libvak-objects PROPERTIES
      VAK_TAG ${tag} VAK_SYMBOL_PREFIX ${symbol_prefix} VAK_PREFIX ${V_PREFIX}
      VAK_ABSORB "${V_ABSORB}" VAK_MODE_ISA ${V_MODE_ISA} VAK_ISA ${isa})

  add_library(${name} SHARED $<TARGET_OBJECTS:${name}-objects> $<TARGET_OBJECTS:${name}-mode>)
  target_include_directories(${name} INTERFACE
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/mode>
      $<BUILD_INTERFACE:${VAK_GENERATED_INCLUDE_DIR}>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

  set(exports CryptHash)
  foreach(op IN LISTS VAK_STATE_OPERATIONS)
    list(APPEND exports ${V_PREFIX}_${op})
  endforeach()
  list(APPEND exports ${V_EXPORTS})
  list(JOIN exports ";\n    " export_lines)
  set(map ${PROJECT_BINARY_DIR}/exports/${name}.map)
  file(WRITE ${map} "{\n  global:\n    ${export_lines};\n  local: *;\n};\n")

  set_target_properties(${name} PROPERTIES
      LINKER_LANGUAGE C
      VERSION ${PROJECT_VERSION}
      SOVERSION ${PROJECT_VERSION_MAJOR}
      LINK_DEPENDS ${map})
  # In the fuzz build the sanitizer and coverage runtimes live in the fuzz
  # target, so the libraries keep those references undefined.
  target_link_options(${name} PRIVATE
      -Wl,--version-script=${map} $<$<NOT:$<BOOL:${VAK_FUZZ}>>:-Wl,--no-undefined> -Wl,-Bsymbolic
      -Wl,--as-needed -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)

  install(TARGETS ${name} EXPORT VakTargets
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
              NAMELINK_COMPONENT development
      INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  string(REGEX REPLACE "^vak[0-9]+-" "" flavour "${name}")
  vak_install_pkgconfig(${name} DESCRIPTION
      "Vak hash, ${V_WIDTH}-bit permutation, ${flavour} library (state-interface prefix ${V_PREFIX})")

  string(JOIN "," export_csv ${exports})
  set_property(GLOBAL APPEND PROPERTY VAK_LIBRARY_TARGETS ${name})
  set_property(GLOBAL APPEND PROPERTY VAK_LIBRARIES
      "${name}|${V_WIDTH}|${V_PREFIX}|${export_csv}|${isa}")
endfunction()

# vak_library_table(<output> <targets-var>)
#
# Writes a C initializer list with one row per library of the build,
#   {"name", width, "prefix", "path of the built file", "exports,...",
#    "isa"},
# for programs that load every library at run time (which kernels a library
# has, they read from the file's own exports), and sets <targets-var> to
# the library targets (so such a program can depend on them).  Call it after
# the libraries are defined.
function(vak_library_table output targets_var)
  get_property(rows GLOBAL PROPERTY VAK_LIBRARIES)
  set(table "")
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 name)
    list(GET fields 1 width)
    list(GET fields 2 prefix)
    list(GET fields 3 exports)
    list(GET fields 4 isa)
    string(APPEND table "    {\"${name}\", ${width}, \"${prefix}\", \"$<TARGET_FILE:${name}>\", \"${exports}\", \"${isa}\"},\n")
  endforeach()
  file(GENERATE OUTPUT ${output} CONTENT "${table}")
  get_property(targets GLOBAL PROPERTY VAK_LIBRARY_TARGETS)
  set(${targets_var} ${targets} PARENT_SCOPE)
endfunction()
