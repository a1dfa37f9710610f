// SPDX-License-Identifier: MIT OR Apache-2.0
// The one-pass round of the 1280-bit permutation on general-purpose
// registers, used by the portable library and by the kernel libraries' round
// functions (vak1280/kernels/vak_gen_rounds.cpp).
//
// State: 5 planes of 4 lanes, lane A[y][x] at bytes 32y + 8x, little-endian.
// A round is iota, chi, rho, theta, rho.  roundStep does it in one pass:
// both rho steps move a plane's lanes the same way, so the lane that ends at
// (y, x) is
//     rotl(rotl(C[y][x - 2t], r) ^ E[x - t], r)
// with (t, r) the lane shift and rotation of plane y, C the chi output and E
// the theta values.  Every lane is read once and written once, straight to
// its final position; no lane moves in memory.
#pragma once

#include <bit>
#include <cstdint>

#include "vak_names.h"
#include "vak_state_bytes.hpp"

namespace vak::p1280::inline VAK_NAMESPACE {

constexpr unsigned kPlanes = 5;
constexpr unsigned kLanes = 4;

// Lane shift t and rotation r of rho for each plane: new[x] = rotl(old[x - t], r).
struct Rho {
    unsigned t, r;
};
constexpr Rho kRho[kPlanes] = {{0, 0}, {1, 5}, {3, 24}, {0, 1}, {2, 3}};

constexpr unsigned kThetaRot1 = 5;
constexpr unsigned kThetaRot2 = 14;

constexpr unsigned lane_at(unsigned x) { return x % kLanes; }

// chi of plane y is a ^ (~b & c) with a, b, c the lanes of planes y, y + 1,
// y + 2.  Because ~b & c == ~(b | ~c), it is also ~a ^ (b | ~c).  Planes 1 and
// 3 take that second form, the others the first; then only the lanes of
// planes 0, 1 and 3 are complemented, and each complement serves two or three
// planes: three NOTs per column instead of five.
constexpr bool kChiOrForm[kPlanes] = {false, true, false, true, false};

// One round with constant rc, in place.  All reads precede the first write.
//
// The round goes column by column: the five lanes of column x are read, their
// chi values formed and rotated by their plane's rho rotation, and each rotated
// value XORed into the parity of the column rho takes it to.  chi only mixes
// lanes of one column, so only one column of input lanes is in use at a time;
// what stays live are the rotated chi values, each rotated once and used both
// for the parity and for the output lane.  Then each E[x] is formed and XORed
// into the five lanes theta gives it to, which are written to their final
// places.
[[gnu::always_inline]] inline void roundStep(unsigned char *state, uint64_t rc) {
    using vak::bytes::load64;
    using vak::bytes::store64;

    // r[y][x]: rotl(C[y][x], r) with r the rotation of plane y.
    uint64_t r[kPlanes][kLanes];
    uint64_t p[kLanes] = {};
#pragma GCC unroll 4
    for (unsigned x = 0; x < kLanes; ++x) {
        uint64_t a[kPlanes];
#pragma GCC unroll 5
        for (unsigned y = 0; y < kPlanes; ++y) a[y] = load64(state + 8 * (kLanes * y + x));
        if (x == 0) a[0] ^= rc;
        // Complements; only those of planes 0, 1 and 3 are used (kChiOrForm),
        // the other two are never formed.
        uint64_t na[kPlanes];
#pragma GCC unroll 5
        for (unsigned y = 0; y < kPlanes; ++y) na[y] = ~a[y];
            // From the last plane to the first: more values then die in the
            // operation that overwrites them, and fewer need a register copy.
#pragma GCC unroll 5
        for (unsigned k = 0; k < kPlanes; ++k) {
            const unsigned y = kPlanes - 1 - k;
            const unsigned y1 = (y + 1) % kPlanes, y2 = (y + 2) % kPlanes;
            const uint64_t c = kChiOrForm[y] ? na[y] ^ (a[y1] | na[y2]) : a[y] ^ (na[y1] & a[y2]);
            r[y][x] = std::rotl(c, static_cast<int>(kRho[y].r));
            p[lane_at(x + kRho[y].t)] ^= r[y][x];
        }
    }

    // E[x] from P[x - 1]; it goes to the lane theta sees at x in each plane,
    // which came from r[y][x - t] and which the second rho moves to x + t.
#pragma GCC unroll 4
    for (unsigned x = 0; x < kLanes; ++x) {
        const uint64_t q = p[lane_at(x + kLanes - 1)];
        const uint64_t e = std::rotl(q, kThetaRot1) ^ std::rotl(q, kThetaRot2);
#pragma GCC unroll 5
        for (unsigned y = 0; y < kPlanes; ++y) {
            const unsigned t = kRho[y].t;
            const int rot = static_cast<int>(kRho[y].r);
            store64(state + 8 * (kLanes * y + lane_at(x + t)),
                    std::rotl(r[y][lane_at(x + kLanes - t)] ^ e, rot));
        }
    }
}

}  // namespace vak::p1280::inline VAK_NAMESPACE
