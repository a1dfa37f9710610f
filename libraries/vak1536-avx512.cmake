# SPDX-License-Identifier: MIT OR Apache-2.0
# The 1536-bit AVX-512 library: one 512-bit vector per plane, the round in
# ternary-logic operations, rotations and element alignments, and whole
# blocks absorbed by one routine per rate.
vak_library(vak1536-avx512
  WIDTH 1536
  PREFIX Vak1536_avx512
  AVX512_SOURCES ${PROJECT_SOURCE_DIR}/vak1536/avx512/Vak1536-avx512.cpp
  MODE_ISA avx512
  ABSORB vak1536_avx512_absorb)
