# The 1280-bit kernel library: the 12- and 6-round vector kernels, the twelve
# scalar round functions and the state interface over them.
vak_library(vak1280-kernel
  WIDTH 1280
  PREFIX Vak1280_avx2
  SOURCES ${PROJECT_SOURCE_DIR}/vak1280/kernels/vak_gen_rounds.cpp
  AVX2_SOURCES
    ${PROJECT_SOURCE_DIR}/vak1280/kernels/vak_api.cpp
    ${PROJECT_SOURCE_DIR}/vak1280/kernels/vak_permute12.S
    ${PROJECT_SOURCE_DIR}/vak1280/kernels/vak_permute6.S
  KERNELS vak1280
  EXPORTS
    vak_permute12 vak_permute6
    vak_round_1 vak_round_2 vak_round_3 vak_round_4 vak_round_5 vak_round_6
    vak_round_7 vak_round_8 vak_round_9 vak_round_10 vak_round_11 vak_round_12)
