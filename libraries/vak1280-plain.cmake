# SPDX-License-Identifier: MIT OR Apache-2.0
vak_library(vak1280-plain
  WIDTH 1280
  PREFIX Vak1280_plain
  SOURCES ${PROJECT_SOURCE_DIR}/vak1280/plain/Vak1280-plain.cpp)
