// SPDX-License-Identifier: MIT OR Apache-2.0
// Latency calibration: dependent chains of one instruction each, run on
// this processor in this process, so the critical-path bound of a round
// (critical_path.hpp) is in the same units as the kernels' measured times.
#pragma once

#include <cstdint>

namespace vakbench {

// Each chain runs blocks x items_per_block items, every instruction reading
// the result of the one before; the time per item is its latency.
struct LatencyChain {
    const char *name;  // benchmark name suffix, e.g. "vpermq"
    const char *isa;   // instruction set it needs: "baseline", "avx2" or "avx512"
    unsigned items_per_block;
    void (*run)(uint64_t blocks);
};

// Items are instructions for:
//   vpermq (the permute class); the simple vector operations of a round
//   (vpxor, vpandn, vpor, vpsllq, vpshufb, vpblendd); vpermq+vpxor
//   alternating (to see any forwarding delay between the two classes); a
//   scalar imul (three core cycles, for converting times to cycles); a
//   scalar add (one cycle, or less where the processor runs adds of a
//   constant at register rename: shown, not used).
// the AVX-512 operations of the AVX-512 libraries (vpternlogq, vprolq,
// valignq on ymm and on zmm).
// Items are rounds for round1280, round1536 and their -avx512 forms: the
// instruction sequence of one round's critical path (critical_path.hpp) and
// nothing else, a check that the bound's sum of latencies is what the
// processor delivers for that mix of instructions.
const LatencyChain *latency_chains(unsigned *count);

// The latency of a 64-bit imul in core cycles, the unit of cycle_ns.
inline constexpr double kImulLatency = 3;

// The length of one core cycle right now, in ns: a dependent chain of
// scalar imuls, kImulLatency cycles each, about 80 us long.  A benchmark that measures it
// before and after a slice of its own work can state that work in cycles,
// which do not move when the clock does.
double cycle_ns();

// CLOCK_MONOTONIC in ns (read without a system call, unlike a thread's CPU
// clock, whose cost would distort short windows).
double monotonic_ns();

}  // namespace vakbench
