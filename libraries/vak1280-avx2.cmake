# SPDX-License-Identifier: MIT OR Apache-2.0
vak_library(vak1280-avx2
  WIDTH 1280
  PREFIX Vak1280_avx2
  AVX2_SOURCES ${PROJECT_SOURCE_DIR}/vak1280/avx2/Vak1280-avx2.cpp
  MODE_ISA avx2)
