// The critical path of one round of each permutation width, counted in
// instructions of two latency classes: 256-bit element permutes (VPERMQ) and
// simple vector operations (VPXOR, VPANDN, VPOR, VPSLLQ/VPSRLQ, VPSHUFB,
// VPBLENDD: one cycle on most x86 cores, two on some, such as Zen 5).  vak-bench measures both latencies in-process
// (calibration.hpp) and divides each 12-round time by 12 x the bound.
//
// The chain is the round as the kernels compute it: whole-plane (1280) or
// half-plane (1536) vectors, a rotation done as two shifts and an OR unless it
// is a whole number of bytes (one VPSHUFB), theta's parity shifted across
// lanes with one VPERMQ (plus one blend for 1536).  Independent work may be
// scheduled freely: constants XORed in off the chain, parity XORs arranged so
// the late planes come last, permutes issued as soon as their input is there.
// What remains is counted from the moment the last plane of the previous
// round is ready to the same moment one round later.
//
// 1280 bits, five plane vectors A0..A4.  The late planes at the start of a
// round are A1 and A4 (they pass through a permute and a shift rotation at
// the end of the previous round); A0 (no rho) and A3 (no permute) are early,
// so iota on A0 is off the chain.
//   chi     B4 = A4 ^ ANDN(A0, A1)             2 simple   (VPANDN, VPXOR)
//   rho     B4 -> VPERMQ -> shifts -> VPOR     1 permute + 2 simple
//   theta   P = XOR of the five planes         2 simple   (early planes first;
//                                                          the rho outputs of
//                                                          planes 1, 2, 4 land
//                                                          within one step)
//           Q = VPERMQ(P)                      1 permute
//           E = rotl(Q,5) ^ rotl(Q,14)         3 simple   (shifts, VPOR, VPXOR)
//           A4 ^= E                            1 simple
//   rho     A4 -> VPERMQ -> shifts -> VPOR     1 permute + 2 simple
//   total                                      3 permutes + 12 simple
//
// 1536 bits, six half-plane vectors.  The late plane at the start of a round
// is A1 (rotation, permute and blend at the end of the previous round); A2
// comes two simple steps earlier (permute and blend only), A0 is early.
//   chi     B1 = A1 ^ ANDN(A2, A0)              1 simple   (the ANDN is ready)
//   rho     B1 -> shifts -> VPOR -> VPERMQ -> VPBLENDD
//                                               1 permute + 3 simple
//   theta   P = (A0 ^ A2) ^ A1                  1 simple
//           S = VPBLENDD(VPERMQ(P))             1 permute + 1 simple
//           E = rotl(S,20) ^ VPSHUFB(S)         3 simple   (shifts, VPOR, VPXOR)
//           A1 ^= E                             1 simple
//   rho     A1 -> shifts -> VPOR -> VPERMQ -> VPBLENDD
//                                               1 permute + 3 simple
//   total                                       3 permutes + 13 simple
// chi is counted with every operand taken from before the step, which gives
// the same 1536-bit result as the in-place order; the in-place order
// (A0, then A1 from the new A0, then A2 from both) puts three more simple
// steps on the chain (3 permutes + 16 simple).
#pragma once

namespace vakbench {

struct RoundChain {
    unsigned width;
    unsigned permutes;      // dependent VPERMQ per round
    unsigned simple;    // dependent simple vector operations per round
};

inline constexpr RoundChain kRoundChains[] = {
    {1280, 3, 12},
    {1536, 3, 13},
};

inline constexpr const RoundChain *round_chain(unsigned width) {
    for (const RoundChain &c : kRoundChains)
        if (c.width == width) return &c;
    return nullptr;
}

// Critical-path time of one round, from the measured latencies.
inline double round_bound_ns(const RoundChain &c, double permute_ns, double simple_ns) {
    return c.permutes * permute_ns + c.simple * simple_ns;
}

}  // namespace vakbench
