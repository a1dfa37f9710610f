// SPDX-License-Identifier: MIT OR Apache-2.0
// AVX-512 1536-bit permutation, state interface (prefix Vak1536_avx512) and
// the multi-block absorb routines of the hash mode.
//
// Needs AVX-512F (and AVX-512VL for the byte operations' 256-bit forms).
// One plane of eight lanes is one 512-bit vector, element x holding lane
// A[y][x]; the three planes stay in registers for a whole operation (and
// across all blocks of an absorb call), read with three unaligned loads and
// written with three unaligned stores.
//
//   VPTERNLOGQ  chi's a ^ (~b & c) (0xD2) and every three-input XOR (0x96)
//   VPROLQ      a rotation in one step
//   VALIGNQ     a lane move new[x] = old[x - t] (rotating the eight elements)
//
// A round is iota, chi, rho, theta, rho with (t, r) = (0, 0), (3, 3), (5, 0)
// for planes 0..2.  Chi with all operands from before the step gives the
// same result as the in-place order, so its three planes are independent.
// Rho is linear, so with B[y] the chi outputs, C[y] = rho_y(B[y]), P the
// XOR of the three C and E = rotl(move_1(P), 20) ^ rotl(move_1(P), 56), the
// round's result for plane y is
//     rho_y(C[y] ^ E) = rho_y(C[y]) ^ rotl(move_{t+1}(P), r + 20)
//                                   ^ rotl(move_{t+1}(P), r + 56),
// one VPTERNLOGQ over a term computed early from B[y] (off the chain) and
// two rotations of P moved once.
//
// Dependent chain of one round, from the last plane of the previous round:
//   chi       1 VPTERNLOGQ (two inputs arrive together: one enters through a
//             source operand, 3 cycles on Zen 5, not 2)
//   rho       VALIGNQ (planes 0 and 2, for the parity in plane 1's frame)
//   parity    1 VPTERNLOGQ (its two moved planes arrive together)
//   theta/rho VALIGNQ, VPROLQ, VPTERNLOGQ (its two rotations arrive together)
// that is 2 VALIGNQ + 1 VPROLQ + 3 VPTERNLOGQ through a source operand:
// about 21 cycles on Zen 5.  The next round's constant is XORed into B[0]
// while the parity is formed, so iota is off the chain.  The rotations and
// lane moves (15 per round) share two pipes on such cores, the XOR-class
// work (7) goes to the others; where they queue behind each other the round
// takes longer than its chain.  The round is written as single instructions
// in the order they should issue (vak_avx512_ops.hpp), the chain's first.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "vak_export.h"
#include "vak_avx512_ops.hpp"
#include "vak_rounds.hpp"
#include "vak_state_bytes.hpp"
#include "vak_state_bytes_avx2.hpp"

namespace {

using namespace vak::avx512;
using V = __m512i;

struct Planes {
    V a0, a1, a2;
};

VAK_AVX512_INLINE V loadu(const void *p) { return _mm512_loadu_si512(p); }
VAK_AVX512_INLINE void storeu(void *p, V v) { _mm512_storeu_si512(p, v); }

VAK_AVX512_INLINE Planes load(const void *state) {
    const auto *p = static_cast<const unsigned char *>(state);
    return {loadu(p), loadu(p + 64), loadu(p + 128)};
}

VAK_AVX512_INLINE void store(void *state, const Planes &s) {
    auto *p = static_cast<unsigned char *>(state);
    storeu(p, s.a0);
    storeu(p + 64, s.a1);
    storeu(p + 128, s.a2);
}

// One round without its iota (already in a0), XORing add into the result:
// the next round's constant in plane 0 (the other planes zero), or after the
// last round of a block the feed-forward and the next block.
VAK_AVX512_INLINE Planes round(const Planes &a, const Planes &add) {
    // Plane 2 first: its lane move for the parity is the one that waits for
    // the other's pipe.
    const V b2 = chi<'x'>(a.a2, a.a0, a.a1);
    const V b0 = chi<'z'>(a.a0, a.a1, a.a2);
    const V b1 = chi<'y'>(a.a1, a.a2, a.a0);

    // First rho and the parity of its results, formed as R = move_5(P) =
    // move_5(B[0]) ^ rotl(B[1], 3) ^ move_2(B[2]): plane 1, the only one
    // rotated, needs no lane move, so one step fewer stands before R.
    const V m2 = move<2>(b2);
    const V m0 = move<5>(b0);
    const V m1 = rotl<3>(b1);
    const V r = xor3(m0, m2, m1);

    // Second rho of the first one's results: rho_y(C[y]), off the chain.
    const V d1r = rotl<6>(b1);
    const V d2 = move<2>(b2);
    const V d1 = move<6>(d1r);

    // Theta and the second rho: rho_y(E) from P moved by t + 1, that is R
    // moved by t + 4; the two planes behind a lane move first.
    const V q1 = move<7>(r);
    const V q2 = move<1>(r);
    const V q0 = move<4>(r);
    const V e1a = rotl<23>(q1), e1b = rotl<59>(q1);
    const V e2a = rotl<20>(q2), e2b = rotl<56>(q2);
    const V e0a = rotl<20>(q0), e0b = rotl<56>(q0);
    const V r1 = xor3(e1a, e1b, xorv(d1, add.a1));
    const V r2 = xor3(e2a, e2b, xorv(d2, add.a2));
    const V r0 = xor3(e0a, e0b, xorv(b0, add.a0));
    return {r0, r1, r2};
}

// Rounds First .. 11 on planes a, round First's constant already in a0;
// add is XORed into the last round's result.
template <std::size_t First>
VAK_AVX512_INLINE Planes rounds(const Planes &a, const Planes &add) {
    if constexpr (First < 11)
        return rounds<First + 1>(round(a, {constant_vector<V>(vak::RC[First + 1]), V{}, V{}}), add);
    else
        return round(a, add);
}

// The last 12 - First rounds.
template <std::size_t First>
VAK_AVX512_INLINE Planes permute_last(Planes s) {
    s.a0 = xorv(s.a0, constant_vector<V>(vak::RC[First]));
    return rounds<First>(s, Planes{});
}

// Planes s with one block of R bytes XORed in.  A plane wholly inside the
// rate takes one 64-byte load; the plane where the rate ends takes a masked
// load of its first R mod 64 / 8 lanes, which reads only those bytes
// (masked-off lanes are neither read nor faulted on).
template <unsigned R>
VAK_AVX512_INLINE Planes add_block(Planes s, const unsigned char *data) {
    static_assert(R == 120 || R == 88 || R == 56);
    constexpr __mmask8 tail = static_cast<__mmask8>((1u << (R % 64 / 8)) - 1u);
    if constexpr (R > 64) {
        s.a0 = xorv(s.a0, loadu(data));
        s.a1 = xorv(s.a1, _mm512_maskz_loadu_epi64(tail, data + 64));
    } else {
        s.a0 = xorv(s.a0, _mm512_maskz_loadu_epi64(tail, data));
    }
    return s;
}

// Whole blocks of R bytes, the state read and written once (see
// absorb_blocks: with the block six ahead prefetched).
template <unsigned R>
VAK_AVX512_INLINE void absorb(void *state, const unsigned char *data, uint64_t count) {
    if (count == 0) return;
    store(state, absorb_blocks<R, 6, add_block<R>, rounds<0>>(add_block<R>(load(state), data), data, count));
}

}  // namespace

extern "C" {

// The absorb routines the hash mode of this library calls; not exported.
void VAK_SYMBOL(vak1536_avx512_absorb_r120)(void *state, const unsigned char *data, uint64_t count) {
    absorb<120>(state, data, count);
}
void VAK_SYMBOL(vak1536_avx512_absorb_r88)(void *state, const unsigned char *data, uint64_t count) {
    absorb<88>(state, data, count);
}
void VAK_SYMBOL(vak1536_avx512_absorb_r56)(void *state, const unsigned char *data, uint64_t count) {
    absorb<56>(state, data, count);
}

VAK_EXPORT void VAK_STATE_OP(Vak1536_avx512, Permute_12rounds)(void *state) {
    store(state, permute_last<0>(load(state)));
}

VAK_EXPORT void VAK_STATE_OP(Vak1536_avx512, Permute_6rounds)(void *state) {
    store(state, permute_last<6>(load(state)));
}

// The last n rounds, each with its constant from RC; n = 0 touches nothing.
VAK_EXPORT void VAK_STATE_OP(Vak1536_avx512, Permute_Nrounds)(void *state, unsigned nrounds) {
    const unsigned n = vak::clamp_rounds(nrounds);
    if (n == 0) return;
    Planes s = load(state);
    for (unsigned i = 12 - n; i < 12; ++i) {
        s.a0 = xorv(s.a0, constant_vector<V>(vak::RC[i]));
        s = round(s, Planes{});
    }
    store(state, s);
}

}  // extern "C"

VAK_DEFINE_BYTE_OPERATIONS(Vak1536_avx512, vak::bytes::initialize_vectors<192>,
                           vak::bytes::add_bytes_chunked);
