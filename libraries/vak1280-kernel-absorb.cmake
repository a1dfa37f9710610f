# SPDX-License-Identifier: MIT OR Apache-2.0
# The 1280-bit kernel library with the multi-block absorb kernels, which
# vak_permute12.S assembles next to the 12-round kernel when
# VAK_ABSORB_KERNELS is 1; its CryptHash hands whole blocks to them.
include(${CMAKE_CURRENT_LIST_DIR}/kernel-set-1280.cmake)
vak_library(vak1280-kernel-absorb
  WIDTH 1280
  PREFIX Vak1280_avx2
  SOURCES ${VAK1280_KERNEL_SOURCES}
  AVX2_SOURCES ${VAK1280_KERNEL_AVX2_SOURCES}
  KERNELS vak1280-absorb
  MODE_ISA avx2
  EXPORTS ${VAK1280_KERNEL_EXPORTS}
    vak_absorb_blocks_dm_r88 vak_absorb_blocks_dm_r56 vak_absorb_blocks_dm_r24)
