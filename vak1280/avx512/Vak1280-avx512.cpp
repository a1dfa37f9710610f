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
// The parity is formed rotated right by 5, P' = rotl(P, 59), from the terms
// move_t(rotl(B[y], r - 5)): plane 1's term is then a lane move alone, one
// rotation fewer where the chain is, and plane 0's gets the rotation it
// lacked, where there is time for it.  Its rotations in the result are by
// r + 10 and r + 19.  Between the rounds of the 12-round permutation the
// planes are held rotated (all alike, by a frame that changes from round to
// round and is 0 again after the twelfth), chosen so that one of plane 4's
// two rotations of P' is by 0 in every round: one rotation fewer, and plane
// 4, which comes last, a step earlier (see round and kFrameStep).
//
// Dependent chain of one round, from the last plane of the previous round:
//   chi       1 VPTERNLOGQ (two of its inputs arrive together: one enters
//             through a source operand, 3 cycles on Zen 5, not 2)
//   rho       VPROLQ, VALIGNQ (planes 2 and 4; plane 1 needs only VALIGNQ)
//   parity    1 VPTERNLOGQ after the first three terms (planes 2 and 4 arrive
//             together: 3 cycles)
//   theta/rho VALIGNQ, VPROLQ, VPTERNLOGQ (its two rotations arrive together)
// that is 2 VALIGNQ + 2 simple operations + 3 VPTERNLOGQ through a source
// operand: 19 cycles on Zen 5 (20 with the parity in P's own frame).  The
// next round's constant is XORed into B[0] while the parity is formed, so
// iota is off the chain.  The rotations and lane moves (26 per round) go to
// two or three pipes on such cores (VPROLQ to two, VALIGNQ to two, three
// together), the XOR-class work (13) to the others; where they queue behind
// each other the round takes longer than its chain.  The compiler would
// order the instructions its own way, so the round is written as single
// instructions in the order they should issue (vak_avx512_ops.hpp): the
// processor issues the oldest ready instruction first, so the chain's
// operations come first in each burst and the terms off the chain fill in
// behind them.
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

// Rotated left by N mod 64 (any N >= 0): nothing when that is 0.
template <int N>
VAK_AVX512_INLINE V rotl_mod(V v) {
    if constexpr (N % 64 == 0)
        return v;
    else
        return rotl<N % 64>(v);
}

// ea ^ eb ^ d where ea or eb is q itself when its rotation (A for ea) is 0:
// the rotated one, which comes later, in the destination operand.
template <int A>
VAK_AVX512_INLINE V result(V ea, V eb, V d) {
    if constexpr (A % 64 == 0)
        return xor3(eb, ea, d);
    else
        return xor3(ea, eb, d);
}

// One round without its iota (already in a0), on planes held in a frame:
// rotated left by some u, all alike (chi works bit by bit, so it runs in any
// frame).  The result is in frame u + D (mod 64), and add, XORed into it,
// must be in that frame too: the next round's constant in plane 0 (the other
// planes zero), or after the last round of a block the feed-forward and the
// next block.  With P' = rotl(P, u - 5) the result's terms from the parity
// are rotated by r + 10 + D and r + 19 + D, those from the chi planes by
// 2r + D; a D that makes one of a plane's two parity rotations 0 saves that
// rotation and lets the result take the unrotated term early.
//
// The order is the one that measured fastest on Zen 5 (docs/performance.md):
// the chi planes whose parity terms take longest first, the parity terms,
// then the second rho of the chi planes while the parity forms, the
// parity's lane moves and rotations with plane 2's (no lane move) first, the
// results in the order their rotations finish.
template <int D>
VAK_AVX512_INLINE Planes round(const Planes &a, const Planes &add) {
    static_assert(D > -64 && D <= 0);
    constexpr int d = D + 64;  // the same rotation, not negative

    // Chi, planes 2 and 4 first (their parity terms take a rotation and a
    // lane move), then 1 (a lane move), 3 and 0 (a rotation); the latest
    // input, plane 4 where it is one, in the destination operand.
    const V b2 = chi<'z'>(a.a2, a.a3, a.a4);
    const V b4 = chi<'x'>(a.a4, a.a0, a.a1);
    const V b1 = chi<'x'>(a.a1, a.a2, a.a3);
    const V b3 = chi<'y'>(a.a3, a.a4, a.a0);
    const V b0 = chi<'x'>(a.a0, a.a1, a.a2);

    // First rho, rotated right by 5, and the parity P' of its results; the
    // second rho of the chi planes, rho_y(C[y]) in the new frame, in between.
    const V c1 = move<1>(b1);
    const V c0 = rotl<59>(b0);
    const V c2r = rotl<19>(b2);
    const V c4r = rotl<62>(b4);
    const V c3 = rotl<60>(b3);
    const V d1r = rotl_mod<d + 10>(b1);
    const V c2 = move<3>(c2r);
    const V c4 = move<2>(c4r);
    const V d2r = rotl_mod<d + 48>(b2);
    const V x = xor3(c3, c1, c0);
    const V d1 = move<2>(d1r);
    const V d2 = move<2>(d2r);
    const V d3 = rotl_mod<d + 2>(b3);
    const V d4 = rotl_mod<d + 6>(b4);
    const V d0 = rotl_mod<d>(b0);
    const V p = xor3(x, c2, c4);

    // Theta and the second rho: rho_y(E) from P' moved by t + 1.
    const V q1 = move<1>(p);
    const V q2 = move<2>(p);
    const V e2a = rotl_mod<d + 34>(p);
    const V q3 = move<3>(p);
    const V e2b = rotl_mod<d + 43>(p);
    const V e3a = rotl_mod<d + 11>(q1);
    const V e3b = rotl_mod<d + 20>(q1);
    const V r2 = result<d + 34>(e2a, e2b, xorv(d2, add.a2));
    const V e1a = rotl_mod<d + 15>(q2);
    const V e1b = rotl_mod<d + 24>(q2);
    const V e0a = rotl_mod<d + 10>(q1);
    const V e0b = rotl_mod<d + 19>(q1);
    const V e4a = rotl_mod<d + 13>(q3);
    const V e4b = rotl_mod<d + 22>(q3);
    const V r3 = result<d + 11>(e3a, e3b, xorv(d3, add.a3));
    const V r1 = result<d + 15>(e1a, e1b, xorv(d1, add.a1));
    const V r0 = result<d + 10>(e0a, e0b, xorv(d0, add.a0));
    const V r4 = result<d + 13>(e4a, e4b, xorv(d4, add.a4));
    return {r0, r1, r2, r3, r4};
}

// The frame steps D of the twelve rounds: -13 makes plane 4's first parity
// rotation 0, -22 its second (plane 4 comes last and feeds the chi planes
// whose parity terms take longest).  They add up to -192, a whole number of
// turns, so the twelve rounds end in the frame they start in.
constexpr int kFrameStep[12] = {-13, -13, -22, -13, -13, -22, -13, -13, -22, -13, -13, -22};

// The frame after rounds 0 .. i.
constexpr int frame_after(std::size_t i) {
    int u = 0;
    for (std::size_t k = 0; k <= i; ++k) u = (u + kFrameStep[k] + 64) % 64;
    return u;
}
static_assert(frame_after(11) == 0);

constexpr uint64_t rotl64(uint64_t c, int n) { return n == 0 ? c : (c << n) | (c >> (64 - n)); }

// Rounds First .. 11 on planes a, round First's constant already in a0;
// add is XORed into the last round's result.  Framed: the frame steps above,
// from frame 0 at round 0 (the twelve rounds); otherwise every round stays
// in frame 0 (any other count).
template <std::size_t First, bool Framed>
VAK_AVX512_INLINE Planes rounds(const Planes &a, const Planes &add) {
    constexpr int step = Framed ? kFrameStep[First] : 0;
    if constexpr (First < 11) {
        constexpr uint64_t next = rotl64(vak::RC[First + 1], Framed ? frame_after(First) : 0);
        return rounds<First + 1, Framed>(round<step>(a, {constant_vector<V>(next), V{}, V{}, V{}, V{}}), add);
    } else {
        return round<step>(a, add);
    }
}

// The last 12 - First rounds.
template <std::size_t First>
VAK_AVX512_INLINE Planes permute_last(Planes s) {
    s.a0 = xorv(s.a0, constant_vector<V>(vak::RC[First]));
    return rounds<First, First == 0>(s, Planes{});
}

// Planes s with one block of R bytes XORed in.
// A plane wholly inside the rate takes one 32-byte load; the plane where the
// rate ends takes a masked load of its first three lanes, which reads only
// those 24 bytes (the masked-off lane is neither read nor faulted on).
template <unsigned R>
VAK_AVX512_INLINE Planes add_block(Planes s, const unsigned char *data) {
    static_assert(R == 88 || R == 56 || R == 24);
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
    return s;
}

// Whole blocks of R bytes, the state read and written once (see
// absorb_blocks).
template <unsigned R>
VAK_AVX512_INLINE void absorb(void *state, const unsigned char *data, uint64_t count) {
    if (count == 0) return;
    store(state,
          absorb_blocks<R, 0, add_block<R>, rounds<0, true>>(add_block<R>(load(state), data), data, count));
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
    store(state, permute_last<0>(load(state)));
}

VAK_EXPORT void VAK_STATE_OP(Vak1280_avx512, Permute_6rounds)(void *state) {
    store(state, permute_last<6>(load(state)));
}

// The last n rounds, each with its constant from RC; n = 0 touches nothing.
VAK_EXPORT void VAK_STATE_OP(Vak1280_avx512, Permute_Nrounds)(void *state, unsigned nrounds) {
    const unsigned n = vak::clamp_rounds(nrounds);
    if (n == 0) return;
    Planes s = load(state);
    for (unsigned i = 12 - n; i < 12; ++i) {
        s.a0 = xorv(s.a0, constant_vector<V>(vak::RC[i]));
        s = round<0>(s, Planes{});
    }
    store(state, s);
}

}  // extern "C"

VAK_DEFINE_BYTE_OPERATIONS(Vak1280_avx512, vak::bytes::initialize_vectors<160>,
                           vak::bytes::add_bytes_chunked);
