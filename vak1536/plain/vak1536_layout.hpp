// SPDX-License-Identifier: MIT OR Apache-2.0
// The shape of the 1536-bit permutation: 3 planes of 8 lanes, lane A[y][x]
// at bytes 64y + 8x, little-endian; rho's lane shift and rotation of each
// plane and theta's two rotations.  Used by the portable flavour and by the
// lane-sliced round (libvak/many/rounds1536.hpp).
#pragma once

#include "vak_names.h"

namespace vak::p1536::inline VAK_NAMESPACE {

constexpr unsigned kPlanes = 3;
constexpr unsigned kLanes = 8;

// Lane shift t and rotation r of rho for each plane: new[x] = rotl(old[x - t], r).
struct Rho {
    unsigned t, r;
};
constexpr Rho kRho[kPlanes] = {{0, 0}, {3, 3}, {5, 0}};

// theta: E[x] = rotl(P[x - 1], 20) ^ rotl(P[x - 1], 56).
constexpr int kThetaRot1 = 20;
constexpr int kThetaRot2 = 56;

}  // namespace vak::p1536::inline VAK_NAMESPACE
