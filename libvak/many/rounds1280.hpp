// SPDX-License-Identifier: MIT OR Apache-2.0
// The 1280-bit permutation on lane-sliced words: the state is 20 words W,
// word 4y + x holding lane A[y][x] (of one message when W is uint64_t, of
// several when W is a vector; see lane_words.hpp for the Ops).
//
// The round is the one-pass round of the portable flavour
// (vak1280/plain/vak1280_round_step.hpp, whose rho and theta constants it
// uses): chi column by column, each chi value rotated by its plane's rho
// rotation, the column parities of those rotated values, then every lane
// written once to its final position as
//     rotl(rotl(C[y][x - 2t], r) ^ E[x - t], r).
// Written for three-input operations: chi is one a ^ (~b & c), a parity two
// three-input XORs, and E is never formed: its two rotations of P go into
// the lane's three-input XOR.  Per round, 20 chi, 16 + 16 rotations for the
// two rho steps, 8 parity XORs, 8 rotations of P, 20 XORs that apply theta
// and the iota XOR: 89 operations, each a single instruction with AVX-512.
#pragma once

#include <cstdint>

#include "lane_words.hpp"
#include "vak_names.h"
#include "vak_rounds.hpp"
#include "vak1280/plain/vak1280_round_step.hpp"

namespace vak::lanes1280::inline VAK_NAMESPACE {

using vak::lanes::static_for;
using vak::p1280::kLanes;
using vak::p1280::kPlanes;
using vak::p1280::kRho;

constexpr unsigned kWords = kPlanes * kLanes;

// One round with constant rc on the words s, in place.
template <vak::lanes::RoundWord Ops, class W>
VAK_LANES_INLINE void round(W (&s)[kWords], W rc) {
    // r[y][x]: chi of lane (y, x), rotated by plane y's rho rotation.
    W r[kPlanes][kLanes];
    static_for<kLanes>([&](auto xc) __attribute__((always_inline)) {
        constexpr unsigned x = xc;
        W a[kPlanes];
        static_for<kPlanes>([&](auto y) __attribute__((always_inline)) { a[y] = s[kLanes * y + x]; });
        if constexpr (x == 0) a[0] = Ops::xor2(a[0], rc);
        static_for<kPlanes>([&](auto yc) __attribute__((always_inline)) {
            constexpr unsigned y = yc;
            const W c = Ops::chi(a[y], a[(y + 1) % kPlanes], a[(y + 2) % kPlanes]);
            r[y][x] = vak::lanes::rotl<Ops, kRho[y].r>(c);
        });
    });
    // The parity of column x after the first rho: plane y holds r[y][x - t] there.
    W p[kLanes];
    static_for<kLanes>([&](auto xc) __attribute__((always_inline)) {
        constexpr unsigned x = xc;
        auto at = [&](unsigned y) __attribute__((always_inline)) {
            return r[y][(x + kLanes - kRho[y].t) % kLanes];
        };
        p[x] = Ops::xor3(Ops::xor3(at(0), at(1), at(2)), at(3), at(4));
    });
    // E[x] from P[x - 1] goes to the lane theta sees at x in each plane,
    // r[y][x - t], which the second rho moves to x + t and rotates.
    static_for<kLanes>([&](auto xc) __attribute__((always_inline)) {
        constexpr unsigned x = xc;
        const W q = p[(x + kLanes - 1) % kLanes];
        const W e1 = vak::lanes::rotl<Ops, vak::p1280::kThetaRot1>(q);
        const W e2 = vak::lanes::rotl<Ops, vak::p1280::kThetaRot2>(q);
        const W e = vak::lanes::theta_term<Ops>(e1, e2);
        static_for<kPlanes>([&](auto yc) __attribute__((always_inline)) {
            constexpr unsigned y = yc, t = kRho[y].t;
            s[kLanes * y + (x + t) % kLanes] = vak::lanes::rotl<Ops, kRho[y].r>(
                vak::lanes::apply_theta<Ops>(r[y][(x + kLanes - t) % kLanes], e, e2));
        });
    });
}

// The 12 rounds, constants RC[0] .. RC[11].
template <vak::lanes::RoundWord Ops, class W>
VAK_LANES_INLINE void permute12(W (&s)[kWords]) {
    static_for<12>([&](auto i) __attribute__((always_inline)) { round<Ops>(s, Ops::constant(vak::RC[i])); });
}

}  // namespace vak::lanes1280::inline VAK_NAMESPACE
