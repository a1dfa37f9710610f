# SPDX-License-Identifier: MIT OR Apache-2.0
# The 1280-bit kernel library: the 12- and 6-round vector kernels, the twelve
# scalar round functions and the state interface over them.
include(${CMAKE_CURRENT_LIST_DIR}/kernel-set-1280.cmake)
vak_library(vak1280-kernel
  WIDTH 1280
  PREFIX Vak1280_avx2
  SOURCES ${VAK1280_KERNEL_SOURCES}
  AVX2_SOURCES ${VAK1280_KERNEL_AVX2_SOURCES}
  KERNELS vak1280
  MODE_ISA avx2
  EXPORTS ${VAK1280_KERNEL_EXPORTS})
