// SPDX-License-Identifier: MIT OR Apache-2.0
// Vectorised 1280-bit permutation and state interface (prefix Vak1280_avx2).
//
// One plane is one 256-bit vector: element x holds lane A[y][x].  The five
// plane vectors stay in registers for a whole operation; the state is read
// with five unaligned loads at the start and written with five unaligned
// stores at the end, so it may lie at any address.
//
// A round is iota, chi, rho, theta, rho.  Rho moves a plane's lanes with one
// element permute (new[x] = old[x - t]) and rotates every element left by r:
//     plane   t  permute   r
//       0     0  -         0
//       1     1  0x93      5
//       2     3  0x39     24
//       3     0  -         1
//       4     2  0x4E      3
// Theta XORs E = rotl(Q, 5) ^ rotl(Q, 14) into every plane, where Q is the
// column parity with its elements taken as (3, 0, 1, 2), so Q[x] = P[x - 1].
//
// Rho leaves plane 0 where it is, so in the unrolled operations the next
// round's constant joins plane 0's theta update (after plane 0 has entered
// the parity) instead of costing an iota step of its own; the first round's
// constant is XORed in as plane 0 is loaded.  Their constants are the
// compile-time vectors {RC[i], 0, 0, 0}; only Permute_Nrounds reads RC.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "vak_rounds.hpp"
#include "vak_state_bytes.hpp"
#include "vak_state_bytes_avx2.hpp"

namespace {

using V = __m256i;

constexpr unsigned kRounds = 12;

#define VAK_INLINE [[gnu::always_inline]] inline

VAK_INLINE V xorv(V a, V b) { return _mm256_xor_si256(a, b); }

// (NOT a) AND b, one VPANDN.
VAK_INLINE V andnot(V a, V b) { return _mm256_andnot_si256(a, b); }

// Every element rotated left by R, as two shifts and an OR.
template <int R>
VAK_INLINE V rotl(V v) {
    static_assert(R > 0 && R < 64);
    return _mm256_or_si256(_mm256_slli_epi64(v, R), _mm256_srli_epi64(v, 64 - R));
}

// Result element k takes source element (Imm >> 2k) & 3 (VPERMQ).
template <int Imm>
VAK_INLINE V permute(V v) {
    return _mm256_permute4x64_epi64(v, Imm);
}

// The five planes, A0 .. A4, each a named vector so that they stay in registers.
struct Planes {
    V a0, a1, a2, a3, a4;
};

// {RC[I], 0, 0, 0}, the constant vector of round I of the 12-round sequence,
// fixed at compile time; the zero vector past the last round.
template <std::size_t I>
VAK_INLINE V round_constant() {
    if constexpr (I < kRounds)
        return _mm256_set_epi64x(0, 0, 0, static_cast<long long>(vak::RC[I]));
    else
        return _mm256_setzero_si256();
}

VAK_INLINE V loadu(const void *p) { return _mm256_loadu_si256(static_cast<const V *>(p)); }
VAK_INLINE void storeu(void *p, V v) { _mm256_storeu_si256(static_cast<V *>(p), v); }

// Loads the planes and XORs c into plane 0 (the first round's iota).
VAK_INLINE Planes load(const void *state, V c) {
    const auto *p = static_cast<const unsigned char *>(state);
    return {xorv(loadu(p), c), loadu(p + 32), loadu(p + 64), loadu(p + 96), loadu(p + 128)};
}

VAK_INLINE void store(void *state, const Planes &s) {
    auto *p = static_cast<unsigned char *>(state);
    storeu(p, s.a0);
    storeu(p + 32, s.a1);
    storeu(p + 64, s.a2);
    storeu(p + 96, s.a3);
    storeu(p + 128, s.a4);
}

VAK_INLINE void rho(Planes &s) {
    s.a1 = rotl<5>(permute<0x93>(s.a1));
    s.a2 = rotl<24>(permute<0x39>(s.a2));
    s.a3 = rotl<1>(s.a3);
    s.a4 = rotl<3>(permute<0x4E>(s.a4));
}

// One round whose iota has already been applied to plane 0: chi, rho, theta,
// rho.  `next` (the following round's constant vector, or zero) is XORed into
// plane 0 together with its theta update, which stands for the next round's
// iota because rho leaves plane 0 unchanged.
VAK_INLINE void round_step(Planes &s, V next) {
    // chi: every result from the planes as they stood before the step.
    Planes b = {xorv(s.a0, andnot(s.a1, s.a2)), xorv(s.a1, andnot(s.a2, s.a3)),
                xorv(s.a2, andnot(s.a3, s.a4)), xorv(s.a3, andnot(s.a4, s.a0)),
                xorv(s.a4, andnot(s.a0, s.a1))};

    rho(b);

    // theta: E[x] from the column parity P[x - 1].
    const V p = xorv(xorv(xorv(b.a0, b.a1), xorv(b.a2, b.a3)), b.a4);
    const V q = permute<0x93>(p);
    const V e = xorv(rotl<5>(q), rotl<14>(q));
    s = {xorv(xorv(b.a0, e), next), xorv(b.a1, e), xorv(b.a2, e), xorv(b.a3, e), xorv(b.a4, e)};

    rho(s);
}

// The last sizeof...(I) rounds of the 12-round sequence, unrolled, with
// their constants as compile-time vectors.
template <std::size_t... I>
VAK_INLINE void fixed_rounds(void *state, std::index_sequence<I...>) {
    constexpr std::size_t first = kRounds - sizeof...(I);
    Planes s = load(state, round_constant<first>());
    (round_step(s, round_constant<first + I + 1>()), ...);
    store(state, s);
}

}  // namespace

extern "C" {

VAK_EXPORT void VAK_STATE_OP(Vak1280_avx2, Permute_12rounds)(void *state) {
    fixed_rounds(state, std::make_index_sequence<12>{});
}

VAK_EXPORT void VAK_STATE_OP(Vak1280_avx2, Permute_6rounds)(void *state) {
    fixed_rounds(state, std::make_index_sequence<6>{});
}

VAK_EXPORT void VAK_STATE_OP(Vak1280_avx2, Permute_Nrounds)(void *state, unsigned nrounds) {
    const unsigned n = vak::clamp_rounds(nrounds);
    if (n == 0) return;
    Planes s = load(state, _mm256_setzero_si256());
    for (unsigned i = kRounds - n; i < kRounds; ++i) {
        // iota with {RC[i], 0, 0, 0}: one 64-bit load into element 0 of a zero vector.
        const auto *rc = reinterpret_cast<const __m128i *>(&vak::RC[i]);
        s.a0 = xorv(s.a0, _mm256_zextsi128_si256(_mm_loadl_epi64(rc)));
        round_step(s, _mm256_setzero_si256());
    }
    store(state, s);
}

}  // extern "C"

VAK_DEFINE_BYTE_OPERATIONS(Vak1280_avx2, vak::bytes::initialize_vectors<160>,
                           vak::bytes::add_bytes_aligned_word);
