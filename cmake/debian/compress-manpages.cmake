# SPDX-License-Identifier: MIT OR Apache-2.0
# Run by CPack between staging the packages' files and packing them
# (CPACK_PRE_BUILD_SCRIPTS): Debian ships manual pages compressed with
# gzip -9n.
file(GLOB_RECURSE vak_pages "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER vak_pages INCLUDE REGEX "/share/man/man[^/]+/[^/]+$")
list(FILTER vak_pages EXCLUDE REGEX "[.]gz$")
foreach(page IN LISTS vak_pages)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
