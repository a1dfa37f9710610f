# SPDX-License-Identifier: MIT OR Apache-2.0
# The 1280-bit AVX-512 library: one 256-bit vector per plane, the round in
# ternary-logic operations, rotations and element alignments, and whole
# blocks absorbed by one routine per rate.
vak_library(vak1280-avx512
  WIDTH 1280
  PREFIX Vak1280_avx512
  AVX512_SOURCES ${PROJECT_SOURCE_DIR}/vak1280/avx512/Vak1280-avx512.cpp
  MODE_ISA avx512
  ABSORB vak1280_avx512_absorb)
