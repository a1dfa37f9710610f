// SPDX-License-Identifier: MIT OR Apache-2.0
// Portable 1536-bit permutation and state interface (prefix Vak1536_plain).
//
// State: 3 planes of 8 lanes, lane A[y][x] at bytes 64y + 8x, little-endian.
// A round is iota, chi, rho, theta, rho.  A permutation call reads the 24
// lanes into a local array once, runs its rounds on that array (chi and theta
// work on it in place, rho moves its lanes) and writes the lanes back once.
// Every index is a compile-time constant, so the compiler keeps the lanes in
// registers and stack slots; no step branches on or addresses by lane values.
//
// Inside a call the array holds plane 0 complemented (every lane of plane 0
// is ~A[0][x]); load_lanes and store_lanes complement it on the way in and
// out.  That costs nothing in the other steps: iota, rho and theta are XORs,
// lane moves and rotations, so plane 0 stays complemented through them, and
// theta's E is unchanged (a complemented parity complements both of its
// rotations, which cancel in their XOR).  chi then needs one NOT per column
// instead of three (see chi).
#include <bit>
#include <cstdint>
#include <utility>

#include "vak1536/plain/vak1536_layout.hpp"
#include "vak_rounds.hpp"
#include "vak_state_bytes.hpp"

namespace {

using vak::bytes::load64;
using vak::bytes::store64;

using vak::p1536::kLanes;
using vak::p1536::kPlanes;
using vak::p1536::kRho;
using vak::p1536::kThetaRot1;
using vak::p1536::kThetaRot2;

struct Lanes {
    uint64_t a[kPlanes][kLanes];
};

constexpr unsigned lane_at(unsigned x) { return x % kLanes; }

// Plane 0 is held complemented (see the top of this file).
constexpr uint64_t held_mask(unsigned y) { return y == 0 ? ~uint64_t{0} : 0; }

[[gnu::always_inline]] inline Lanes load_lanes(const unsigned char *state) {
    Lanes s;
#pragma GCC unroll 24
    for (unsigned i = 0; i < kPlanes * kLanes; ++i)
        s.a[i / kLanes][i % kLanes] = load64(state + 8 * i) ^ held_mask(i / kLanes);
    return s;
}

[[gnu::always_inline]] inline void store_lanes(unsigned char *state, const Lanes &s) {
#pragma GCC unroll 24
    for (unsigned i = 0; i < kPlanes * kLanes; ++i)
        store64(state + 8 * i, s.a[i / kLanes][i % kLanes] ^ held_mask(i / kLanes));
}

// chi in place, column by column and plane 0 first, the later planes reading
// the planes already updated, which gives the same values.  With u = ~A[0]
// held, v = ~A[1] and primes for updated lanes:
//   plane 0: u' = ~A0' = u ^ (v & A2)          (A0 ^ (~A1 & A2), complemented)
//   plane 1: A1' = v ^ (A2 | u')                (A1 ^ (~A2 & A0'), as ~b & c == ~(b | ~c))
//   plane 2: A2' = A2 ^ (u' & A1')              (A2 ^ (~A0' & A1'))
// one NOT, two ANDs, an OR and three XORs per column; plane 0 stays
// complemented.
[[gnu::always_inline]] inline void chi(Lanes &s) {
#pragma GCC unroll 8
    for (unsigned x = 0; x < kLanes; ++x) {
        uint64_t &u = s.a[0][x], &a1 = s.a[1][x], &a2 = s.a[2][x];
        const uint64_t v = ~a1;
        u ^= v & a2;
        a1 = v ^ (a2 | u);
        a2 ^= u & a1;
    }
}

// theta in place: all eight column parities, then the eight E values, then
// E[x] into the three lanes of column x.
[[gnu::always_inline]] inline void theta(Lanes &s) {
    uint64_t p[kLanes];
#pragma GCC unroll 8
    for (unsigned x = 0; x < kLanes; ++x) p[x] = s.a[0][x] ^ s.a[1][x] ^ s.a[2][x];
    uint64_t e[kLanes];
#pragma GCC unroll 8
    for (unsigned x = 0; x < kLanes; ++x) {
        const uint64_t q = p[lane_at(x + kLanes - 1)];
        e[x] = std::rotl(q, kThetaRot1) ^ std::rotl(q, kThetaRot2);
    }
#pragma GCC unroll 24
    for (unsigned i = 0; i < kPlanes * kLanes; ++i) s.a[i % kPlanes][i / kPlanes] ^= e[i / kPlanes];
}

// rho: planes 1 and 2 moved by their lane shift and rotated; plane 0 stays.
// Used at both places in the round; inlined, the moves only rename lanes.
[[gnu::always_inline]] inline void rho(Lanes &s) {
#pragma GCC unroll 2
    for (unsigned y = 1; y < kPlanes; ++y) {
        uint64_t moved[kLanes];
#pragma GCC unroll 8
        for (unsigned x = 0; x < kLanes; ++x)
            moved[x] = std::rotl(s.a[y][lane_at(x + kLanes - kRho[y].t)], static_cast<int>(kRho[y].r));
#pragma GCC unroll 8
        for (unsigned x = 0; x < kLanes; ++x) s.a[y][x] = moved[x];
    }
}

// One round with constant rc.  iota XORs into the complemented A[0][0]
// just the same.
[[gnu::always_inline]] inline void round(Lanes &s, uint64_t rc) {
    s.a[0][0] ^= rc;
    chi(s);
    rho(s);
    theta(s);
    rho(s);
}

// The last sizeof...(I) rounds, straight-line, with their constants as immediates.
template <std::size_t... I>
[[gnu::always_inline]] inline void fixed_rounds(void *state, std::index_sequence<I...>) {
    constexpr std::size_t first = 12 - sizeof...(I);
    auto *bytes = static_cast<unsigned char *>(state);
    Lanes s = load_lanes(bytes);
    (round(s, vak::RC[first + I]), ...);
    store_lanes(bytes, s);
}

}  // namespace

extern "C" {

VAK_EXPORT void VAK_STATE_OP(Vak1536_plain, Permute_12rounds)(void *state) {
    fixed_rounds(state, std::make_index_sequence<12>{});
}

VAK_EXPORT void VAK_STATE_OP(Vak1536_plain, Permute_6rounds)(void *state) {
    fixed_rounds(state, std::make_index_sequence<6>{});
}

VAK_EXPORT void VAK_STATE_OP(Vak1536_plain, Permute_Nrounds)(void *state, unsigned nrounds) {
    const unsigned n = vak::clamp_rounds(nrounds);
    if (n == 0) return;
    auto *bytes = static_cast<unsigned char *>(state);
    Lanes s = load_lanes(bytes);
    for (unsigned i = 12 - n; i < 12; ++i) round(s, vak::RC[i]);
    store_lanes(bytes, s);
}

}  // extern "C"

VAK_DEFINE_BYTE_OPERATIONS(Vak1536_plain, vak::bytes::initialize_words<192>,
                           vak::bytes::add_bytes_aligned_word);
