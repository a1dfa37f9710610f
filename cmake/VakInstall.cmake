# SPDX-License-Identifier: MIT OR Apache-2.0
# Install layout shared by every installed target: the GNU directory
# variables, the generated version header, and one pkg-config file per
# library.
#
#   CMAKE_INSTALL_BINDIR, CMAKE_INSTALL_LIBDIR, CMAKE_INSTALL_INCLUDEDIR, ...
#                         from GNUInstallDirs (lib/<multiarch> for a /usr
#                         prefix on Debian; set -DCMAKE_INSTALL_LIBDIR=...).
#   VAK_CMAKE_PACKAGE_DIR the CMake package, <libdir>/cmake/Vak.
#   VAK_PKGCONFIG_DIR     the pkg-config files, <libdir>/pkgconfig.
#   VAK_LIBDIR_FROM_BINDIR  the library directory relative to the program
#                         directory, the same in the build tree (see the
#                         output directories in the top CMakeLists.txt) and
#                         once installed.
#   VAK_GENERATED_INCLUDE_DIR  <vak/version.h>, generated from
#                         cmake/version.h.in and the project() version.
include(GNUInstallDirs)

set(VAK_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vak)
set(VAK_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH VAK_LIBDIR_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})

set(VAK_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${VAK_GENERATED_INCLUDE_DIR}/vak/version.h @ONLY)
install(FILES ${VAK_GENERATED_INCLUDE_DIR}/vak/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vak COMPONENT development)

# vak_install_pkgconfig(<name> DESCRIPTION <text> [REQUIRES_PRIVATE <text>]
#                       [LIBS_PRIVATE <flags>])
#
# Installs <name>.pc for linking -l<name>.  It is written when installing, so
# that it names the prefix actually installed to (cmake --install --prefix P,
# or the packaging prefix), not the one configured; libdir and includedir
# follow CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR, relative to that
# prefix unless they were given as absolute paths.
function(vak_install_pkgconfig name)
  cmake_parse_arguments(P "" "DESCRIPTION;LIBS_PRIVATE" "" ${ARGN})
  set(pc_file ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc)
  foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
      set(pc_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
      set(pc_${kind} "\\\${prefix}/${CMAKE_INSTALL_${kind}}")  # kept literal through install(CODE)
    endif()
  endforeach()
  install(CODE "
    get_filename_component(VAK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
    set(VAK_PC_LIBDIR \"${pc_LIBDIR}\")
    set(VAK_PC_INCLUDEDIR \"${pc_INCLUDEDIR}\")
    set(VAK_PC_NAME \"${name}\")
    set(VAK_PC_DESCRIPTION \"${P_DESCRIPTION}\")
    set(VAK_PC_VERSION \"${PROJECT_VERSION}\")
    set(VAK_PC_LIBS_PRIVATE \"${P_LIBS_PRIVATE}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/cmake/vak.pc.in\" \"${pc_file}\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${VAK_PKGCONFIG_DIR}\" TYPE FILE FILES \"${pc_file}\")
  " COMPONENT development)
endfunction()
