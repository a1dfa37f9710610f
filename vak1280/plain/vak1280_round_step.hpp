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

#include "vak_state_bytes.hpp"

namespace vak::p1280 {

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

// One round with constant rc, in place.  All reads precede the first write.
[[gnu::always_inline]] inline void roundStep(unsigned char *state, uint64_t rc) {
    using vak::bytes::load64;
    using vak::bytes::store64;
    uint64_t a[kPlanes][kLanes];
#pragma GCC unroll 20
    for (unsigned i = 0; i < kPlanes * kLanes; ++i) a[i / kLanes][i % kLanes] = load64(state + 8 * i);
    a[0][0] ^= rc;

    // chi, every value from the planes as they stood after iota.
    uint64_t c[kPlanes][kLanes];
#pragma GCC unroll 20
    for (unsigned i = 0; i < kPlanes * kLanes; ++i) {
        const unsigned y = i / kLanes, x = i % kLanes;
        c[y][x] = a[y][x] ^ (~a[(y + 1) % kPlanes][x] & a[(y + 2) % kPlanes][x]);
    }

    // theta on the rho image of c: column parities, then E[x] from P[x - 1].
    uint64_t p[kLanes] = {};
#pragma GCC unroll 20
    for (unsigned i = 0; i < kPlanes * kLanes; ++i) {
        const unsigned y = i / kLanes, x = i % kLanes;
        p[x] ^= std::rotl(c[y][lane_at(x + kLanes - kRho[y].t)], static_cast<int>(kRho[y].r));
    }
    uint64_t e[kLanes];
#pragma GCC unroll 4
    for (unsigned x = 0; x < kLanes; ++x) {
        const uint64_t q = p[lane_at(x + kLanes - 1)];
        e[x] = std::rotl(q, kThetaRot1) ^ std::rotl(q, kThetaRot2);
    }

    // theta applied and both rho steps folded into the choice of source lanes.
#pragma GCC unroll 20
    for (unsigned i = 0; i < kPlanes * kLanes; ++i) {
        const unsigned y = i / kLanes, x = i % kLanes;
        const unsigned t = kRho[y].t;
        const int r = static_cast<int>(kRho[y].r);
        const uint64_t v = std::rotl(c[y][lane_at(x + 2 * kLanes - 2 * t)], r) ^
                           e[lane_at(x + kLanes - t)];
        store64(state + 8 * i, std::rotl(v, r));
    }
}

}  // namespace vak::p1280
