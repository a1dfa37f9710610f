# SPDX-License-Identifier: MIT OR Apache-2.0
vak_library(vak1536-plain
  WIDTH 1536
  PREFIX Vak1536_plain
  SOURCES ${PROJECT_SOURCE_DIR}/vak1536/plain/Vak1536-plain.cpp)
