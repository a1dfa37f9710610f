# SPDX-License-Identifier: MIT OR Apache-2.0
# Debian packages of the install components, built by `cpack -G DEB` (the
# `deb` presets: cmake --workflow --preset deb):
#
#   runtime      libvak<SOVERSION>  libvak and the nine shared libraries
#   development  libvak-dev         headers, development links, libvak.a,
#                                   pkg-config files and the CMake package
#   tool         vaksum             the command-line tool and its manual page
#   provider     openssl-provider-vak  the OpenSSL 3 provider vak.so and its
#                                   manual page, where the build has it
#   python       python3-vakhash    the vakhash package for the system's
#                                   Python 3 (with VAK_PYTHON_MODULE)
#
# Every install rule names one of these components; whatever tools/ installs
# is the tool's (CMAKE_INSTALL_DEFAULT_COMPONENT_NAME there).  With
# VAK_DEBIAN_PACKAGING the install also writes each package's
# share/doc/<package>/copyright and changelog.gz, as Debian requires.
option(VAK_DEBIAN_PACKAGING "Install the Debian copyright and changelog files of each package" OFF)
set(VAK_PACKAGE_MAINTAINER "The Vak hash developers <vak-hash@example.org>" CACHE STRING
    "Maintainer field of the Debian packages")

set(vak_runtime_package libvak${PROJECT_VERSION_MAJOR})
set(vak_packages
    # component   package                  section   summary
    "runtime|${vak_runtime_package}|libs|Vak hash libraries"
    "development|libvak-dev|libdevel|Vak hash libraries - development files"
    "tool|vaksum|utils|compute and check Vak hash digests")
if(VAK_PYTHON_MODULE)
  list(APPEND vak_packages "python|python3-vakhash|python|Vak hash for Python 3")
  set(vak_descriptions_python
      "The vakhash package gives the six Vak hashes the interface of Python's"
      "hashlib (new, update, digest, copy, file_digest), with hash_many and"
      "update_many for many messages and streams at once.  libvak is linked into"
      "its extension module, which picks the fastest code path for the processor.")
  set(vak_deb_depends_python "${VAK_PYTHON_DEPENDS}")
endif()
set(vak_descriptions_runtime
    "The Vak hash: a sponge over a keyless permutation of 64-bit lanes with a"
    "feed-forward after every absorbed block, with messages of any number of"
    "bits and digests of 512, 768 or 1024 bits.  This package holds libvak, the"
    "library for applications (streaming, code path chosen for the processor),"
    "and the nine libraries of one permutation width and code path each.")
set(vak_descriptions_development
    "Headers, development links, the static libvak.a, pkg-config files and the"
    "CMake package (find_package(Vak)) for programs that use the Vak hash"
    "libraries.")
set(vak_descriptions_tool
    "vaksum prints or checks Vak digests of files the way sha512sum does, with"
    "the fastest code path the processor supports.")

# The OpenSSL provider carries libvak linked in and needs only the C
# library; it is of use to libcrypto 3, which loads it.
if(TARGET vak-provider)
  list(APPEND vak_packages "provider|openssl-provider-vak|libs|Vak hash digests for OpenSSL 3")
  set(vak_descriptions_provider
      "An OpenSSL 3 provider that offers the Vak hash to every program that asks"
      "libcrypto for a digest by name (EVP_MD_fetch, openssl dgst, Python's"
      "hashlib): VAK1280-512 and VAK1536-512, and the 768- and 1024-bit digests"
      "when its configuration asks for them.  See vak-provider(7).")
  set(CPACK_DEBIAN_PROVIDER_PACKAGE_ENHANCES "libssl3")
  set(CPACK_DEBIAN_PROVIDER_PACKAGE_GENERATE_SHLIBS OFF)  # a module, no shared library
endif()

set(vak_version ${PROJECT_VERSION})
set(vak_deb_depends_development "${vak_runtime_package} (= ${vak_version})")
# A tool that loads the libraries at run time (it links the dynamic loader)
# needs the runtime package; one that carries libvak linked in does not.
if(TARGET vaksum)
  get_target_property(vak_tool_links vaksum LINK_LIBRARIES)
  if(CMAKE_DL_LIBS AND "${CMAKE_DL_LIBS}" IN_LIST vak_tool_links)
    set(vak_deb_depends_tool "${vak_runtime_package} (= ${vak_version})")
  endif()
endif()

set(CPACK_PACKAGE_NAME vak)
# CPack would put any other project summary before every package's own
# description; each package's synopsis is the first line of its description.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGE_VENDOR "The Vak hash developers")
set(CPACK_PACKAGE_VERSION ${vak_version})
set(CPACK_PACKAGE_CONTACT "${VAK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${vak_version})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The runtime package declares its libraries (shlibs, exact version) and has
# ldconfig run through the dpkg trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/compress-manpages.cmake)
# Multi-Arch, the symbols file and the maintainer scripts of the runtime
# package, which CPack cannot set itself.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/finish-packages.cmake)
set(CPACK_VAK_RUNTIME_PACKAGE ${vak_runtime_package})
set(CPACK_VAK_DEVELOPMENT_PACKAGE libvak-dev)
set(CPACK_VAK_NM ${CMAKE_NM})
set(CPACK_COMPONENTS_ALL "")

# The changelog's date is SOURCE_DATE_EPOCH when set, else that of the last
# commit, so that the packages of two architectures built from one commit
# hold the same changelog (their runtime package is Multi-Arch: same).
set(vak_epoch_was_set FALSE)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(vak_epoch_was_set TRUE)
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE vak_git_rc
                    OUTPUT_VARIABLE vak_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(vak_git_rc EQUAL 0 AND vak_commit_time MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} ${vak_commit_time})
    endif()
  endif()
endif()
string(TIMESTAMP vak_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(NOT vak_epoch_was_set)
  unset(ENV{SOURCE_DATE_EPOCH})
endif()
file(READ ${PROJECT_SOURCE_DIR}/LICENSE-MIT vak_mit_text)
string(REGEX REPLACE "\n$" "" vak_mit_text "${vak_mit_text}")
string(REGEX REPLACE "\n\n" "\n.\n" vak_mit_text "${vak_mit_text}")
string(REGEX REPLACE "\n" "\n " vak_mit_text " ${vak_mit_text}")

foreach(row IN LISTS vak_packages)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 component)
  list(GET fields 1 package)
  list(GET fields 2 section)
  list(GET fields 3 summary)
  string(TOUPPER ${component} COMPONENT)
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  list(JOIN vak_descriptions_${component} "\n" long)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_SECTION ${section})
  set(CPACK_COMPONENT_${COMPONENT}_DESCRIPTION "${summary}\n${long}")
  if(DEFINED vak_deb_depends_${component})
    set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_DEPENDS "${vak_deb_depends_${component}}")
  endif()

  if(VAK_DEBIAN_PACKAGING)
    set(VAK_DEB_PACKAGE ${package})
    set(VAK_DEB_VERSION ${vak_version})
    set(VAK_DEB_MAINTAINER "${VAK_PACKAGE_MAINTAINER}")
    set(VAK_DEB_DATE "${vak_changelog_date}")
    set(VAK_DEB_MIT_TEXT "${vak_mit_text}")
    set(doc ${PROJECT_BINARY_DIR}/debian/${package})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${doc}/copyright @ONLY)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${doc}/changelog @ONLY)
    execute_process(COMMAND gzip -9nf ${doc}/changelog COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${doc}/copyright ${doc}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  endif()
endforeach()

include(CPack)
