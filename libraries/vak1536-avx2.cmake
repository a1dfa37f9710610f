# SPDX-License-Identifier: MIT OR Apache-2.0
vak_library(vak1536-avx2
  WIDTH 1536
  PREFIX Vak1536_avx2
  AVX2_SOURCES ${PROJECT_SOURCE_DIR}/vak1536/avx2/Vak1536-avx2.cpp
  MODE_ISA avx2)

# theta computes its E values lane by lane in general-purpose registers and
# XORs them into planes 1 and 2 with 64-bit read-modify-writes; keep the
# compiler from packing that scalar code back into vectors.
set_property(SOURCE ${PROJECT_SOURCE_DIR}/vak1536/avx2/Vak1536-avx2.cpp APPEND PROPERTY COMPILE_OPTIONS
  $<$<CXX_COMPILER_ID:GNU>:-fno-tree-slp-vectorize>
  $<$<CXX_COMPILER_ID:Clang>:-fno-slp-vectorize>)
