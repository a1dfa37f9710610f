// Latency calibration: dependent chains of one instruction each, run on
// this processor in this process, so the critical-path bound of a round
// (critical_path.hpp) is in the same units as the kernels' measured times.
#pragma once

#include <cstdint>

namespace vakbench {

// Each chain runs blocks x kChainLength instructions, every one reading the
// result of the one before; the time per instruction is its latency.
inline constexpr unsigned kChainLength = 64;

struct LatencyChain {
    const char *name;  // benchmark name suffix, e.g. "vpermq"
    bool avx2;         // needs AVX2
    void (*run)(uint64_t blocks);
};

// vpermq (the permute class), the simple vector operations of a round
// (vpxor, vpandn, vpor, vpsllq, vpshufb, vpblendd), vpermq+vpxor alternating
// (to see any forwarding delay between the two classes) and a scalar add
// (one core cycle, for converting times to cycles).
const LatencyChain *latency_chains(unsigned *count);

}  // namespace vakbench
