vak_library(vak1536-avx2
  WIDTH 1536
  PREFIX Vak1536_avx2
  AVX2_SOURCES ${PROJECT_SOURCE_DIR}/vak1536/avx2/Vak1536-avx2.cpp
  MODE_ISA avx2)
