// SPDX-License-Identifier: MIT OR Apache-2.0
#include "calibration.hpp"

#include <time.h>

namespace vakbench {
namespace {

// 64 copies of one instruction (or of a two-instruction pair, 32 times) in
// one asm block, so the compiler cannot schedule anything into the chain.
#define VAK_REP4(x) x x x x
#define VAK_REP16(x) VAK_REP4(VAK_REP4(x))
#define VAK_REP64(x) VAK_REP4(VAK_REP16(x))

// A vector chain through ymm0; ymm1 holds an operand that never changes.
#define VAK_VECTOR_CHAIN(fn, body)                \
    void fn(uint64_t blocks) {                    \
        __asm__ __volatile__(                     \
            "vpxor %%ymm0, %%ymm0, %%ymm0\n\t"    \
            "vpcmpeqd %%ymm1, %%ymm1, %%ymm1\n\t" \
            "1:\n\t" body                         \
            "dec %[n]\n\t"                        \
            "jnz 1b\n\t"                          \
            "vzeroupper"                          \
            : [n] "+r"(blocks)                    \
            :                                     \
            : "xmm0", "xmm1", "xmm2", "cc");      \
    }

VAK_VECTOR_CHAIN(chain_vpermq, VAK_REP64("vpermq $0x93, %%ymm0, %%ymm0\n\t"))
VAK_VECTOR_CHAIN(chain_vpxor, VAK_REP64("vpxor %%ymm1, %%ymm0, %%ymm0\n\t"))
VAK_VECTOR_CHAIN(chain_vpandn, VAK_REP64("vpandn %%ymm1, %%ymm0, %%ymm0\n\t"))
VAK_VECTOR_CHAIN(chain_vpor, VAK_REP64("vpor %%ymm1, %%ymm0, %%ymm0\n\t"))
VAK_VECTOR_CHAIN(chain_vpsllq, VAK_REP64("vpsllq $5, %%ymm0, %%ymm0\n\t"))
VAK_VECTOR_CHAIN(chain_vpshufb, VAK_REP64("vpshufb %%ymm1, %%ymm0, %%ymm0\n\t"))
VAK_VECTOR_CHAIN(chain_vpblendd, VAK_REP64("vpblendd $0x03, %%ymm1, %%ymm0, %%ymm0\n\t"))
// 32 pairs: 64 instructions, half of each class.
// The critical path of one round, 4 rounds per block (critical_path.hpp).
#define VAK_ROUND1280                                                                    \
    "vpandn %%ymm1, %%ymm0, %%ymm0\n\tvpxor %%ymm1, %%ymm0, %%ymm0\n\t" /* chi */        \
    "vpsllq $5, %%ymm0, %%ymm0\n\tvpor %%ymm1, %%ymm0, %%ymm0\n\t"      /* rho */        \
    "vpermq $0x93, %%ymm0, %%ymm0\n\t"                                                   \
    "vpxor %%ymm1, %%ymm0, %%ymm0\n\tvpxor %%ymm1, %%ymm0, %%ymm0\n\t"  /* parity */     \
    "vpsllq $5, %%ymm0, %%ymm0\n\tvpxor %%ymm1, %%ymm0, %%ymm0\n\t"     /* WL */         \
    "vpaddq %%ymm0, %%ymm0, %%ymm0\n\tvpxor %%ymm1, %%ymm0, %%ymm0\n\t" /* rotl(E, 1) */ \
    "vpermq $0x39, %%ymm0, %%ymm0\n\tvpxor %%ymm1, %%ymm0, %%ymm0\n\t"  /* move, apply */
#define VAK_ROUND1536                                                                      \
    "vpandn %%ymm1, %%ymm0, %%ymm0\n\tvpxor %%ymm1, %%ymm0, %%ymm0\n\t"          /* chi */ \
    "vpermq $0x93, %%ymm0, %%ymm0\n\tvpblendd $0x03, %%ymm1, %%ymm0, %%ymm0\n\t" /* S */   \
    "vpxor %%ymm1, %%ymm0, %%ymm0\n\tvpxor %%ymm1, %%ymm0, %%ymm0\n\t"                     \
    "vpsllq $20, %%ymm0, %%ymm0\n\tvpor %%ymm1, %%ymm0, %%ymm0\n\t" /* E */                \
    "vpxor %%ymm1, %%ymm0, %%ymm0\n\t"                                                     \
    "vpermq $0x39, %%ymm0, %%ymm0\n\tvpblendd $0xc0, %%ymm1, %%ymm0, %%ymm0\n\t" /* rho */ \
    "vpsllq $3, %%ymm0, %%ymm0\n\tvpor %%ymm1, %%ymm0, %%ymm0\n\t"
VAK_VECTOR_CHAIN(chain_round1280, VAK_REP4(VAK_ROUND1280))
VAK_VECTOR_CHAIN(chain_round1536, VAK_REP4(VAK_ROUND1536))

// AVX-512: the operations of the AVX-512 libraries, and their rounds' chains.
VAK_VECTOR_CHAIN(chain_vpternlogq, VAK_REP64("vpternlogq $0x96, %%zmm1, %%zmm1, %%zmm0\n\t"))
// The chain entering VPTERNLOGQ through a source operand, not the
// destination one (the register moves are eliminated at rename).
#define VAK_TERNARY_SOURCE(r)                                                                          \
    "vmovdqa64 %%" r "1, %%" r "2\n\tvpternlogq $0x96, %%" r "0, %%" r "1, %%" r "2\n\tvmovdqa64 %%" r \
    "2, %%" r "0\n\t"
VAK_VECTOR_CHAIN(chain_vpternlogq_source, VAK_REP64(VAK_TERNARY_SOURCE("zmm")))
VAK_VECTOR_CHAIN(chain_vprolq, VAK_REP64("vprolq $5, %%zmm0, %%zmm0\n\t"))
VAK_VECTOR_CHAIN(chain_valignq_ymm, VAK_REP64("valignq $3, %%ymm0, %%ymm0, %%ymm0\n\t"))
VAK_VECTOR_CHAIN(chain_valignq_zmm, VAK_REP64("valignq $7, %%zmm0, %%zmm0, %%zmm0\n\t"))
#define VAK_ROUND1280_AVX512                                                                    \
    VAK_TERNARY_SOURCE("ymm")                                                  /* chi */        \
    "vprolq $19, %%ymm0, %%ymm0\n\tvalignq $1, %%ymm0, %%ymm0, %%ymm0\n\t"     /* rho */        \
        VAK_TERNARY_SOURCE("ymm")                                              /* parity */     \
        "valignq $1, %%ymm0, %%ymm0, %%ymm0\n\tvprolq $19, %%ymm0, %%ymm0\n\t" /* theta, rho */ \
        VAK_TERNARY_SOURCE("ymm")
#define VAK_ROUND1536_AVX512                                                                    \
    VAK_TERNARY_SOURCE("zmm")                                                  /* chi */        \
    "valignq $5, %%zmm0, %%zmm0, %%zmm0\n\t"                                   /* rho */        \
        VAK_TERNARY_SOURCE("zmm")                                              /* parity */     \
        "valignq $4, %%zmm0, %%zmm0, %%zmm0\n\tvprolq $23, %%zmm0, %%zmm0\n\t" /* theta, rho */ \
        VAK_TERNARY_SOURCE("zmm")
VAK_VECTOR_CHAIN(chain_round1280_avx512, VAK_REP4(VAK_ROUND1280_AVX512))
VAK_VECTOR_CHAIN(chain_round1536_avx512, VAK_REP4(VAK_ROUND1536_AVX512))

VAK_VECTOR_CHAIN(chain_vpermq_vpxor,
                 VAK_REP16("vpermq $0x93, %%ymm0, %%ymm0\n\tvpxor %%ymm1, %%ymm0, %%ymm0\n\t"
                           "vpermq $0x93, %%ymm0, %%ymm0\n\tvpxor %%ymm1, %%ymm0, %%ymm0\n\t"))

void chain_add(uint64_t blocks) {
    uint64_t acc = 0;
    __asm__ __volatile__("1:\n\t" VAK_REP64("add $1, %[acc]\n\t")
                         "dec %[n]\n\t"
                         "jnz 1b"
                         : [n] "+r"(blocks), [acc] "+r"(acc)
                         :
                         : "cc");
}

// The core clock's reference: imul has a latency of 3 cycles on every x86-64
// core of the last decade, and unlike a chain of adds (or of moves) it cannot
// be executed at register rename, which some processors do with adds of a
// constant, running such a chain faster than one per cycle.
void chain_imul(uint64_t blocks) {
    uint64_t acc = 1;
    const uint64_t one = 1;
    __asm__ __volatile__("1:\n\t" VAK_REP64("imul %[one], %[acc]\n\t")
                         "dec %[n]\n\t"
                         "jnz 1b"
                         : [n] "+r"(blocks), [acc] "+r"(acc)
                         : [one] "r"(one)
                         : "cc");
}

const LatencyChain kChains[] = {
    {"vpermq", "avx2", 64, chain_vpermq},
    {"vpxor", "avx2", 64, chain_vpxor},
    {"vpandn", "avx2", 64, chain_vpandn},
    {"vpor", "avx2", 64, chain_vpor},
    {"vpsllq", "avx2", 64, chain_vpsllq},
    {"vpshufb", "avx2", 64, chain_vpshufb},
    {"vpblendd", "avx2", 64, chain_vpblendd},
    {"vpermq+vpxor", "avx2", 64, chain_vpermq_vpxor},
    {"add", "baseline", 64, chain_add},
    {"imul", "baseline", 64, chain_imul},
    {"round1280", "avx2", 4, chain_round1280},
    {"round1536", "avx2", 4, chain_round1536},
    {"vpternlogq", "avx512", 64, chain_vpternlogq},
    {"vpternlogq-source", "avx512", 64, chain_vpternlogq_source},
    {"vprolq", "avx512", 64, chain_vprolq},
    {"valignq-ymm", "avx512", 64, chain_valignq_ymm},
    {"valignq-zmm", "avx512", 64, chain_valignq_zmm},
    {"round1280-avx512", "avx512", 4, chain_round1280_avx512},
    {"round1536-avx512", "avx512", 4, chain_round1536_avx512},
};

}  // namespace

double monotonic_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

double cycle_ns() {
    constexpr uint64_t kBlocks = 1024;  // 64 imuls each, about 80 us
    const double t0 = monotonic_ns();
    chain_imul(kBlocks);
    return (monotonic_ns() - t0) / (kBlocks * 64 * kImulLatency);
}

const LatencyChain *latency_chains(unsigned *count) {
    *count = sizeof kChains / sizeof kChains[0];
    return kChains;
}

}  // namespace vakbench
