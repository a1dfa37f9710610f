// SPDX-License-Identifier: MIT OR Apache-2.0
// The critical path of one round of each permutation width, counted in
// instructions of two latency classes: 256-bit element permutes (VPERMQ) and
// simple vector operations (VPXOR, VPANDN, VPOR, VPSLLQ/VPSRLQ, VPSHUFB,
// VPBLENDD: one cycle on most x86 cores, two on some, such as Zen 5).  vak-bench measures both latencies
// in-process (calibration.hpp) and divides each 12-round time by 12 x the bound.
//
// The chain counted is that of the round in the shortest form known that
// does every step once on whole vectors: plane (1280) or half-plane (1536)
// vectors, a rotation done as two shifts and an OR unless it is a whole
// number of bytes (one VPSHUFB), and theta's lane move merged with the lane
// moves of rho, so that no permute stands between the parity and E.
// Independent work is scheduled freely: constants XORed in off the chain,
// parity XORs arranged so the late planes come last, permutes issued as soon
// as their input is there.  What remains is counted from the moment the last
// plane of the previous round is ready to the same moment one round later.
//
// 1280 bits, five plane vectors A0..A4; A1 and A4 are the late planes (a
// permute and a shift rotation at the end of the previous round), A0 (no rho)
// and A3 (no permute) are early, so iota on A0 is off the chain.  E is never
// formed as such: with WL = (P << 5) ^ (P << 14) and the right halves taken
// from P, rotl(E, r) = (WL << r) ^ (P >> (59 - r)) ^ (P >> (50 - r)), so the
// second rho's rotation costs one shift (an addition for r = 1) after WL, and
// a single permute moves the result for theta and for rho at once.
//   chi     B1 = A1 ^ ANDN(A2, A3)             2 simple   (VPANDN, VPXOR)
//   rho     B1 -> shifts -> VPOR -> VPERMQ     1 permute + 2 simple
//   theta   P = XOR of the five planes         2 simple   (early planes first;
//                                                          the late rho outputs
//                                                          land within one step)
//           WL = (P << 5) ^ (P << 14)          2 simple   (shift, VPXOR)
//   rho     rotl(E, 1) = (WL << 1) ^ ...       2 simple   (VPADDQ, VPXOR)
//           moved once, XORed into plane 3     1 permute + 1 simple
//   total                                      2 permutes + 11 simple
// Forming P, moving it (Q), then E, then rho moving and rotating every plane
// again, in the order the steps are listed, gives 3 permutes + 12 simple.
//
// 1536 bits, six half-plane vectors; a lane move across the two halves of a
// plane is a VPERMQ of each half and a VPBLENDD, and a move by four lanes is
// free (the halves trade places).  A1 is the late plane at the start of a
// round, A0 and A2 earlier.  Theta's shifted parity S is formed from the chi
// outputs, each moved once: S = move1(B0) ^ move4(rotl(B1,3)) ^ move6(B2).
//   chi     B2 = A2 ^ ANDN(A0, A1)              2 simple   (all operands from
//                                                          before the step)
//   S       move6(B2) -> XOR -> XOR             1 permute + 3 simple
//                                               (VPERMQ, VPBLENDD, two VPXOR)
//   E       rotl(S,20) ^ VPSHUFB(S), into plane 1
//                                               3 simple   (shifts, VPOR, VPXOR)
//   rho     plane 1 moved and rotated           1 permute + 3 simple
//                                               (VPERMQ, VPBLENDD, shift, VPOR)
//   total                                       2 permutes + 11 simple
// chi with operands from before the step gives the same 1536-bit result as
// the in-place order, which would put three more simple steps on the chain;
// forming P, then S = move1(P), then rho moving the planes, as the steps are
// listed, puts a third permute on it (3 permutes + 13 simple).
//
// The AVX-512 libraries have a round of their own (vak1280/avx512,
// vak1536/avx512), whose chain is the one their code runs, not a lower
// bound: chi is one VPTERNLOGQ, a rotation one VPROLQ, a lane move one
// VALIGNQ (3 cycles on ymm, 5 on zmm on Zen 5, against 2 for the simple
// operations), and theta's lane move is merged with rho's as above.  A
// VPTERNLOGQ passes its destination operand on in 2 cycles but its two
// source operands in 3 on Zen 5; where two inputs of one arrive together,
// one of them enters through a source operand ("slow" below):
//   1280  chi (slow), rho VPROLQ + VALIGNQ (the parity formed rotated, so
//         plane 1's term is a lane move alone and planes 2 and 4 come last),
//         parity VPTERNLOGQ (slow), then VALIGNQ, VPROLQ, VPTERNLOGQ (slow)
//                                      2 VALIGNQ (ymm) + 2 simple + 3 slow
//   1536  chi (slow), rho VALIGNQ (plane 0; plane 1's rotation is shorter),
//         parity VPTERNLOGQ (slow), then VALIGNQ, VPROLQ, VPTERNLOGQ (slow)
//                                      2 VALIGNQ (zmm) + 1 simple + 3 slow
#pragma once

#include <cstring>
#include <string>

namespace vakbench {

struct RoundChain {
    unsigned width;
    const char *isa;      // the libraries it describes: "avx2" (and the portable ones) or "avx512"
    const char *permute;  // the calibration chain of its permute class
    unsigned permutes;    // dependent permutes per round
    unsigned simple;      // dependent simple vector operations per round
    unsigned slow;        // dependent VPTERNLOGQ entered through a source operand
};

inline constexpr RoundChain kRoundChains[] = {
    {1280, "avx2", "vpermq", 2, 11, 0},
    {1536, "avx2", "vpermq", 2, 11, 0},
    {1280, "avx512", "valignq-ymm", 2, 2, 3},
    {1536, "avx512", "valignq-zmm", 2, 1, 3},
};

// The chain for a library of this width needing this instruction set; the
// portable libraries are measured against the AVX2 chain.
inline const RoundChain *round_chain(unsigned width, const char *isa) {
    const bool avx512 = std::strcmp(isa, "avx512") == 0;
    for (const RoundChain &c : kRoundChains)
        if (c.width == width && (std::strcmp(c.isa, "avx512") == 0) == avx512) return &c;
    return nullptr;
}

// Name of the calibration chain that runs the round's critical path as one
// instruction sequence: "round1280", "round1536-avx512", ...
inline std::string round_sequence_name(const RoundChain &c) {
    return "round" + std::to_string(c.width) + (std::strcmp(c.isa, "avx512") == 0 ? "-avx512" : "");
}

// Critical-path time of one round, from the measured latencies.
inline double round_bound_ns(const RoundChain &c, double permute_ns, double simple_ns, double slow_ns = 0) {
    return c.permutes * permute_ns + c.simple * simple_ns + c.slow * slow_ns;
}

}  // namespace vakbench
