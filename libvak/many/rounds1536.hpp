// SPDX-License-Identifier: MIT OR Apache-2.0
// The 1536-bit permutation on lane-sliced words: the state is 24 words W,
// word 8y + x holding lane A[y][x] (of one message when W is uint64_t, of
// several when W is a vector; see lane_words.hpp for the Ops).
//
// One pass per round, no lane moved: chi in place, plane by plane,
// each chi value rotated by its plane's rho rotation (c below), the column
// parities P of those, and every lane written once to its final position as
//     rotl(c[y][x - t] ^ E[x - t], r),   E[z] = rotl(P[z - 1], 20) ^ rotl(P[z - 1], 56)
// with (t, r) the lane shift and rotation of plane y.  Column z is applied
// as soon as P[z] is formed from it (P[7] first, since E[0] needs it), so
// fewer values are live at once.  Per round, 24 chi, 8 + 8 rotations for
// the two rho steps (plane 2 is only moved), 8 parity XORs, 16 rotations of
// P, 24 XORs that apply theta and the iota XOR: 89 operations, each a single
// instruction with AVX-512.
#pragma once

#include <cstdint>

#include "vak1536/plain/vak1536_layout.hpp"
#include "lane_words.hpp"
#include "vak_names.h"
#include "vak_rounds.hpp"

namespace vak::lanes1536::inline VAK_NAMESPACE {

using vak::lanes::static_for;
using vak::p1536::kLanes;
using vak::p1536::kPlanes;
using vak::p1536::kRho;

constexpr unsigned kWords = kPlanes * kLanes;

// One round with constant rc on the words s, in place.
template <vak::lanes::RoundWord Ops, class W>
VAK_LANES_INLINE void round(W (&s)[kWords], W rc) {
    static_assert(kPlanes == 3);
    // b[y][x]: chi of lane (y, x).
    W b[kPlanes][kLanes];
    static_for<kLanes>([&](auto xc) __attribute__((always_inline)) {
        constexpr unsigned x = xc;
        W a0 = s[x];
        if constexpr (x == 0) a0 = Ops::xor2(a0, rc);
        const W a1 = s[kLanes + x], a2 = s[2 * kLanes + x];
        // In place, planes 0, 1, 2, each reading the planes already
        // updated, which gives the same values as reading the old ones;
        // then each old value dies in the operation that replaces it, so a
        // destructive three-input operation needs no copy.
        b[0][x] = Ops::chi(a0, a1, a2);
        b[1][x] = Ops::chi(a1, a2, b[0][x]);
        b[2][x] = Ops::chi(a2, b[0][x], b[1][x]);
    });
    // c[y][z]: the lane the first rho puts at (y, z).
    auto c = [&](unsigned y, unsigned z) __attribute__((always_inline)) {
        return b[y][(z + kLanes - kRho[y].t) % kLanes];
    };
    auto c_rotated = [&](auto yc, unsigned z) __attribute__((always_inline)) {
        constexpr unsigned y = yc;
        return vak::lanes::rotl<Ops, kRho[y].r>(c(y, z));
    };
    W cr[kPlanes][kLanes];
    auto parity = [&](unsigned z) __attribute__((always_inline)) {
        return Ops::xor3(cr[0][z], cr[1][z], cr[2][z]);
    };
    static_for<kLanes>([&](auto zc) __attribute__((always_inline)) {
        constexpr unsigned z = zc;
        static_for<kPlanes>([&](auto y) __attribute__((always_inline)) { cr[y][z] = c_rotated(y, z); });
    });
    W p_prev = parity(kLanes - 1);
    static_for<kLanes>([&](auto zc) __attribute__((always_inline)) {
        constexpr unsigned z = zc;
        const W p_here = z + 1 < kLanes ? parity(z) : p_prev;
        const W e1 = vak::lanes::rotl<Ops, vak::p1536::kThetaRot1>(p_prev);
        const W e2 = vak::lanes::rotl<Ops, vak::p1536::kThetaRot2>(p_prev);
        const W e = vak::lanes::theta_term<Ops>(e1, e2);
        static_for<kPlanes>([&](auto yc) __attribute__((always_inline)) {
            constexpr unsigned y = yc, t = kRho[y].t;
            s[kLanes * y + (z + t) % kLanes] =
                vak::lanes::rotl<Ops, kRho[y].r>(vak::lanes::apply_theta<Ops>(cr[y][z], e, e2));
        });
        p_prev = p_here;
    });
}

// The 12 rounds, constants RC[0] .. RC[11].
template <vak::lanes::RoundWord Ops, class W>
VAK_LANES_INLINE void permute12(W (&s)[kWords]) {
    static_for<12>([&](auto i) __attribute__((always_inline)) { round<Ops>(s, Ops::constant(vak::RC[i])); });
}

}  // namespace vak::lanes1536::inline VAK_NAMESPACE
