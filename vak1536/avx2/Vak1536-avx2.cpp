// SPDX-License-Identifier: MIT OR Apache-2.0
// Vectorised 1536-bit permutation and state interface (prefix Vak1536_avx2).
//
// State: 3 planes of 8 lanes, lane A[y][x] at bytes 64y + 8x, little-endian.
// A half-plane is four consecutive lanes of one plane in one 256-bit vector:
// the low half (x = 0..3) at 64y, the high half (x = 4..7) at 64y + 32.
//
// round_step keeps the state in memory: each step loads the half-planes it
// needs and stores its results before the next step.  iota is one scalar XOR,
// chi works on half-planes (low, then high), rho on whole planes of two
// half-planes, theta forms its parities as vectors and its E values in scalar.
// Plane 0 leaves chi into a local aligned copy that theta reads back (rho
// never moves plane 0).  All state accesses are unaligned.
#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <utility>

#include "vak_rounds.hpp"
#include "vak_state_bytes_avx2.hpp"

namespace {

using vak::bytes::load64;
using vak::bytes::store64;

// Four 64-bit lanes; to GCC and Clang a vector type, so ^ is the lane-wise
// XOR (VPXOR).
using vec = __m256i;

constexpr unsigned kPlane = 64;  // bytes per plane
constexpr unsigned kHalf = 32;   // bytes per half-plane

// Byte offset of half-plane h (0 low, 1 high) of plane y.
constexpr unsigned half(unsigned y, unsigned h) { return kPlane * y + kHalf * h; }

[[gnu::always_inline]] inline vec load(const unsigned char *p) {
    return _mm256_loadu_si256(reinterpret_cast<const vec *>(p));
}
[[gnu::always_inline]] inline void store(unsigned char *p, vec v) {
    _mm256_storeu_si256(reinterpret_cast<vec *>(p), v);
}
[[gnu::always_inline]] inline vec load_aligned(const unsigned char *p) {
    return _mm256_load_si256(reinterpret_cast<const vec *>(p));
}
[[gnu::always_inline]] inline void store_aligned(unsigned char *p, vec v) {
    _mm256_store_si256(reinterpret_cast<vec *>(p), v);
}
// ~a & b in one instruction.
[[gnu::always_inline]] inline vec andnot(vec a, vec b) { return _mm256_andnot_si256(a, b); }
// Lower 128 bits from the upper half of u, upper 128 bits from the lower half of v.
[[gnu::always_inline]] inline vec cross(vec u, vec v) { return _mm256_permute2x128_si256(u, v, 0x21); }
// In each 128-bit block: the upper element of b, then the lower element of a.
[[gnu::always_inline]] inline vec align(vec a, vec b) { return _mm256_alignr_epi8(a, b, 8); }
[[gnu::always_inline]] inline vec rotl3(vec v) {
    return _mm256_or_si256(_mm256_slli_epi64(v, 3), _mm256_srli_epi64(v, 61));
}
template <int K>
[[gnu::always_inline]] inline uint64_t element(vec v) {
    return static_cast<uint64_t>(_mm256_extract_epi64(v, K));
}
[[gnu::always_inline]] inline vec pack(uint64_t e0, uint64_t e1, uint64_t e2, uint64_t e3) {
    return _mm256_set_epi64x(static_cast<long long>(e3), static_cast<long long>(e2),
                             static_cast<long long>(e1), static_cast<long long>(e0));
}

// theta: E[x + 1] = rotl(P[x], 20) ^ rotl(P[x], 56).
[[gnu::always_inline]] inline uint64_t theta_effect(uint64_t p) {
    return std::rotl(p, 20) ^ std::rotl(p, 56);
}

// chi on the three half-planes h, in place, plane 0 first; plane 0's result
// also goes to the copy.
[[gnu::always_inline]] inline void chi_half(unsigned char *state, unsigned char *plane0, unsigned h) {
    vec a0 = load(state + half(0, h));
    vec a1 = load(state + half(1, h));
    vec a2 = load(state + half(2, h));
    a0 = a0 ^ andnot(a1, a2);
    a1 = a1 ^ andnot(a2, a0);
    a2 = a2 ^ andnot(a0, a1);
    store(state + half(0, h), a0);
    store(state + half(1, h), a1);
    store(state + half(2, h), a2);
    store_aligned(plane0 + kHalf * h, a0);
}

// rho: plane 2 moved by 5 lanes, plane 1 moved by 3 lanes and rotated left
// by 3; plane 0 stays.  Old lanes per output half:
//   plane 2 low 3 4 5 6, high 7 0 1 2;  plane 1 low 5 6 7 0, high 1 2 3 4.
void rho(unsigned char *state) {
    const vec lo2 = load(state + half(2, 0));
    const vec hi2 = load(state + half(2, 1));
    const vec lo1 = load(state + half(1, 0));
    const vec hi1 = load(state + half(1, 1));
    store(state + half(2, 0), align(hi2, cross(lo2, hi2)));
    store(state + half(2, 1), align(lo2, cross(hi2, lo2)));
    store(state + half(1, 0), rotl3(align(cross(hi1, lo1), hi1)));
    store(state + half(1, 1), rotl3(align(cross(lo1, hi1), lo1)));
    _mm256_zeroupper();
}

// theta: parities of the columns as two vectors, E values one lane at a time,
// E[x] XORed into A[1][x] and A[2][x] in memory and into plane 0 from the copy.
[[gnu::always_inline]] inline void theta(unsigned char *state, const unsigned char *plane0) {
    const vec copy_lo = load_aligned(plane0);
    const vec p_lo = copy_lo ^ load(state + half(1, 0)) ^ load(state + half(2, 0));
    const vec p_hi = load_aligned(plane0 + kHalf) ^ load(state + half(1, 1)) ^ load(state + half(2, 1));
    const uint64_t e[8] = {
        theta_effect(element<3>(p_hi)), theta_effect(element<0>(p_lo)), theta_effect(element<1>(p_lo)),
        theta_effect(element<2>(p_lo)), theta_effect(element<3>(p_lo)), theta_effect(element<0>(p_hi)),
        theta_effect(element<1>(p_hi)), theta_effect(element<2>(p_hi)),
    };
#pragma GCC unroll 8
    for (unsigned x = 0; x < 8; ++x) {
        unsigned char *a1 = state + kPlane + 8 * x;
        unsigned char *a2 = state + 2 * kPlane + 8 * x;
        store64(a1, load64(a1) ^ e[x]);
        store64(a2, load64(a2) ^ e[x]);
    }
    store(state, copy_lo ^ pack(e[0], e[1], e[2], e[3]));
#pragma GCC unroll 4
    for (unsigned x = 4; x < 8; ++x) store64(state + 8 * x, load64(plane0 + 8 * x) ^ e[x]);
}

// One round with constant c on the state in memory.
void round_step(unsigned char *state, uint64_t c) {
    store64(state, load64(state) ^ c);  // iota
    alignas(32) unsigned char plane0[kPlane];
    chi_half(state, plane0, 0);
    chi_half(state, plane0, 1);
    _mm256_zeroupper();
    rho(state);
    theta(state, plane0);
    _mm256_zeroupper();
    rho(state);
    _mm256_zeroupper();
}

// The last sizeof...(I) rounds as calls with their constants as immediates.
template <std::size_t... I>
[[gnu::always_inline]] inline void fixed_rounds(void *state, std::index_sequence<I...>) {
    constexpr std::size_t first = 12 - sizeof...(I);
    (round_step(static_cast<unsigned char *>(state), vak::RC[first + I]), ...);
}

}  // namespace

extern "C" {

VAK_EXPORT void VAK_STATE_OP(Vak1536_avx2, Permute_12rounds)(void *state) {
    fixed_rounds(state, std::make_index_sequence<12>{});
}

VAK_EXPORT void VAK_STATE_OP(Vak1536_avx2, Permute_6rounds)(void *state) {
    fixed_rounds(state, std::make_index_sequence<6>{});
}

VAK_EXPORT void VAK_STATE_OP(Vak1536_avx2, Permute_Nrounds)(void *state, unsigned nrounds) {
    const unsigned n = vak::clamp_rounds(nrounds);
    if (n == 0) return;
    for (unsigned i = 12 - n; i < 12; ++i) round_step(static_cast<unsigned char *>(state), vak::RC[i]);
}

}  // extern "C"

VAK_DEFINE_BYTE_OPERATIONS(Vak1536_avx2, vak::bytes::initialize_vectors<192>,
                           vak::bytes::add_bytes_aligned_word);
