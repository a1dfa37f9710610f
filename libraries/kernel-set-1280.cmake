# SPDX-License-Identifier: MIT OR Apache-2.0
# Sources and exports of the 1280-bit kernel set, shared by the two kernel
# libraries (vak1280-kernel.cmake, vak1280-kernel-absorb.cmake).
set(VAK1280_KERNELS ${PROJECT_SOURCE_DIR}/vak1280/kernels)
set(VAK1280_KERNEL_SOURCES ${VAK1280_KERNELS}/vak_gen_rounds.cpp)
set(VAK1280_KERNEL_AVX2_SOURCES
    ${VAK1280_KERNELS}/vak_api.cpp
    ${VAK1280_KERNELS}/vak_permute12.S
    ${VAK1280_KERNELS}/vak_permute6.S)
set(VAK1280_KERNEL_EXPORTS
    vak_permute12 vak_permute6
    vak_round_1 vak_round_2 vak_round_3 vak_round_4 vak_round_5 vak_round_6
    vak_round_7 vak_round_8 vak_round_9 vak_round_10 vak_round_11 vak_round_12)
