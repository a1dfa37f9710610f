# The 1280-bit kernel library with the multi-block absorb kernels, which
# vak_permute12.S assembles next to the 12-round kernel when
# VAK_ABSORB_KERNELS is 1; its CryptHash hands whole blocks to them.
vak_library(vak1280-kernel-absorb
  WIDTH 1280
  PREFIX Vak1280_avx2
  SOURCES ${PROJECT_SOURCE_DIR}/vak1280/kernels/vak_gen_rounds.cpp
  AVX2_SOURCES
    ${PROJECT_SOURCE_DIR}/vak1280/kernels/vak_api.cpp
    ${PROJECT_SOURCE_DIR}/vak1280/kernels/vak_permute12.S
    ${PROJECT_SOURCE_DIR}/vak1280/kernels/vak_permute6.S
  KERNELS vak1280-absorb
  EXPORTS
    vak_permute12 vak_permute6
    vak_round_1 vak_round_2 vak_round_3 vak_round_4 vak_round_5 vak_round_6
    vak_round_7 vak_round_8 vak_round_9 vak_round_10 vak_round_11 vak_round_12
    vak_absorb_blocks_dm_r88 vak_absorb_blocks_dm_r56 vak_absorb_blocks_dm_r24)
target_compile_definitions(vak1280-kernel-absorb PRIVATE VAK_ABSORB_KERNELS=1)
