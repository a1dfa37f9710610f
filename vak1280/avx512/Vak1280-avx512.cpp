// SPDX-License-Identifier: MIT OR Apache-2.0
// AVX-512 1280-bit permutation, state interface (prefix Vak1280_avx512) and
// the multi-block absorb routines of the hash mode.
//
// Needs AVX-512F and AVX-512VL; the vectors are 256 bits wide, one plane
// each: element x holds lane A[y][x].  The five planes stay in registers for
// a whole operation (and across all blocks of an absorb call); the state is
// read with five unaligned loads and written with five unaligned stores.
//
// Three instructions do the work of the AVX2 flavour's longer sequences:
//   VPTERNLOGQ  chi's a ^ (~b & c) (0xD2) and every three-input XOR (0x96)
//   VPROLQ      a rotation in one step
//   VALIGNQ     a lane move new[x] = old[x - t] (rotating the four elements)
//
// A round is iota, chi, rho, theta, rho with (t, r) = (0, 0), (1, 5),
// (3, 24), (0, 1), (2, 3) for planes 0..4.  Rho moves lanes and rotates
// them, both linear, so with B[y] the chi outputs, C[y] = rho_y(B[y]), P
// the XOR of the five C and E = rotl(move_1(P), 5) ^ rotl(move_1(P), 14),
// the round's result for plane y is
//     rho_y(C[y] ^ E) = rho_y(C[y]) ^ rotl(move_{t+1}(P), r + 5)
//                                   ^ rotl(move_{t+1}(P), r + 14),
// one VPTERNLOGQ over a term computed early from B[y] (off the chain) and
// two rotations of P moved once (plane 2's move is by four: none at all).
//
// Dependent chain of one round, from the last plane of the previous round:
//   chi       1 VPTERNLOGQ (two of its inputs arrive together: one enters
//             through a source operand, 3 cycles on Zen 5, not 2)
//   rho       VPROLQ, VALIGNQ (planes 1, 2, 4)
//   parity    2 VPTERNLOGQ (a late plane with planes 0 and 3 first)
//   theta/rho VALIGNQ, VPROLQ, VPTERNLOGQ (its two rotations arrive together)
// that is 2 VALIGNQ + 4 simple operations + 2 VPTERNLOGQ through a source
// operand: about 20 cycles on Zen 5.  The next round's constant is XORed
// into B[0] while the parity is formed, so iota is off the chain.  The
// rotations and lane moves (26 per round) share two pipes on such cores, the
// XOR-class work (13) goes to the others; where they queue behind each other
// the round takes longer than its chain.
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
using V = __m256i;

struct Planes {
    V a0, a1, a2, a3, a4;
};

VAK_AVX512_INLINE V loadu(const void *p) { return _mm256_loadu_si256(static_cast<const V *>(p)); }
VAK_AVX512_INLINE void storeu(void *p, V v) { _mm256_storeu_si256(static_cast<V *>(p), v); }

VAK_AVX512_INLINE Planes load(const void *state) {
    const auto *p = static_cast<const unsigned char *>(state);
    return {loadu(p), loadu(p + 32), loadu(p + 64), loadu(p + 96), loadu(p + 128)};
}

VAK_AVX512_INLINE void store(void *state, const Planes &s) {
    auto *p = static_cast<unsigned char *>(state);
    storeu(p, s.a0);
    storeu(p + 32, s.a1);
    storeu(p + 64, s.a2);
    storeu(p + 96, s.a3);
    storeu(p + 128, s.a4);
}

// One round without its iota (already in a0), XORing next (the next round's
// constant vector, or zero) into the result's plane 0.
VAK_AVX512_INLINE Planes round(const Planes &a, V next) {
    // Plane 2 is ready first (its theta term needs no lane move); of the
    // others, taking plane 4 as the last measured fastest.
    const V b0 = chi<'x'>(a.a0, a.a1, a.a2);
    const V b1 = chi<'x'>(a.a1, a.a2, a.a3);
    const V b2 = chi<'z'>(a.a2, a.a3, a.a4);
    const V b3 = chi<'y'>(a.a3, a.a4, a.a0);
    const V b4 = chi<'x'>(a.a4, a.a0, a.a1);

    // First rho, and the parity of its results (early planes first).
    const V c1 = move<1>(rotl<5>(b1));
    const V c2 = move<3>(rotl<24>(b2));
    const V c3 = rotl<1>(b3);
    const V c4 = move<2>(rotl<3>(b4));
    const V p = xor3(xor3(c1, b0, c3), c2, c4);

    // Second rho of the first one's results: rho_y(C[y]), off the chain.
    const V d0 = xorv(b0, next);
    const V d1 = move<2>(rotl<10>(b1));
    const V d2 = move<2>(rotl<48>(b2));
    const V d3 = rotl<2>(b3);
    const V d4 = rotl<6>(b4);

    // Theta and the second rho: rho_y(E) from P moved by t + 1.
    const V q1 = move<1>(p);
    const V q2 = move<2>(p);
    const V q3 = move<3>(p);
    return {xor3(rotl<5>(q1), rotl<14>(q1), d0), xor3(rotl<10>(q2), rotl<19>(q2), d1),
            xor3(rotl<29>(p), rotl<38>(p), d2), xor3(rotl<6>(q1), rotl<15>(q1), d3),
            xor3(rotl<8>(q3), rotl<17>(q3), d4)};
}

// Whole blocks of R bytes: XOR each into the planes, permute, feed forward;
// the state stays in registers from the first block to the last, and is read
// and written once.  Chain per block: the block's XOR, the 12 rounds and the
// feed-forward XOR; the block loads and the copy run ahead of it.  The only
// branches are those of the block count.
// A plane wholly inside the rate takes one 32-byte load; the plane where the
// rate ends takes a masked load of its first three lanes, which reads only
// those 24 bytes (the masked-off lane is neither read nor faulted on).
template <unsigned R>
VAK_AVX512_INLINE void absorb(void *state, const unsigned char *data, uint64_t count) {
    static_assert(R == 88 || R == 56 || R == 24);
    Planes s = load(state);
    for (; count != 0; --count, data += R) {
        if constexpr (R == 88) {
            s.a0 = xorv(s.a0, loadu(data));
            s.a1 = xorv(s.a1, loadu(data + 32));
            s.a2 = xorv(s.a2, _mm256_maskz_loadu_epi64(0x7, data + 64));
        } else if constexpr (R == 56) {
            s.a0 = xorv(s.a0, loadu(data));
            s.a1 = xorv(s.a1, _mm256_maskz_loadu_epi64(0x7, data + 32));
        } else {
            s.a0 = xorv(s.a0, _mm256_maskz_loadu_epi64(0x7, data));
        }
        const Planes x = s;
        s = permute<0, round>(s);
        s = {xorv(s.a0, x.a0), xorv(s.a1, x.a1), xorv(s.a2, x.a2), xorv(s.a3, x.a3),
             xorv(s.a4, x.a4)};
    }
    store(state, s);
}

}  // namespace

extern "C" {

// The absorb routines the hash mode of this library calls; not exported.
void VAK_SYMBOL(vak1280_avx512_absorb_r88)(void *state, const unsigned char *data, uint64_t count) {
    absorb<88>(state, data, count);
}
void VAK_SYMBOL(vak1280_avx512_absorb_r56)(void *state, const unsigned char *data, uint64_t count) {
    absorb<56>(state, data, count);
}
void VAK_SYMBOL(vak1280_avx512_absorb_r24)(void *state, const unsigned char *data, uint64_t count) {
    absorb<24>(state, data, count);
}

VAK_EXPORT void VAK_STATE_OP(Vak1280_avx512, Permute_12rounds)(void *state) {
    store(state, permute<0, round>(load(state)));
}

VAK_EXPORT void VAK_STATE_OP(Vak1280_avx512, Permute_6rounds)(void *state) {
    store(state, permute<6, round>(load(state)));
}

// The last n rounds, each with its constant from RC; n = 0 touches nothing.
VAK_EXPORT void VAK_STATE_OP(Vak1280_avx512, Permute_Nrounds)(void *state, unsigned nrounds) {
    const unsigned n = vak::clamp_rounds(nrounds);
    if (n == 0) return;
    store(state, permute_n<round>(load(state), n));
}

}  // extern "C"

VAK_DEFINE_BYTE_OPERATIONS(Vak1280_avx512, vak::bytes::initialize_vectors<160>,
                           vak::bytes::add_bytes_chunked);
