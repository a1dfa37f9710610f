# SPDX-License-Identifier: MIT OR Apache-2.0
vak_library(vak1536-kernel
  WIDTH 1536
  PREFIX Vak1536_avx2
  KERNELS vak1536
  MODE_ISA avx2
  SOURCES ${PROJECT_SOURCE_DIR}/vak1536/kernels/vak1536_p12.S
          ${PROJECT_SOURCE_DIR}/vak1536/kernels/vak1536_round.S
  AVX2_SOURCES ${PROJECT_SOURCE_DIR}/vak1536/kernels/vak1536_api.cpp
  EXPORTS vak1536_p12 vak1536_round)
