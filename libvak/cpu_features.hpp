// SPDX-License-Identifier: MIT OR Apache-2.0
// What the processor and the operating system let libvak run.
#pragma once

namespace vak::lib {

// Instruction-set levels of the flavours, each including the one before.
enum class Isa : unsigned char { baseline, avx2, avx512 };

// The highest level this processor runs with its vector state enabled by the
// operating system (CPUID and XGETBV).
Isa cpu_isa();

// The vector registers this processor has: 0 xmm0..15, 1 ymm0..15,
// 2 zmm0..31.  CPUID is read on the first call and the answer kept in a
// constant-initialised word.
int vector_registers();

// Zeroes every vector register the processor has.  The one-shot, final and
// many-message calls end with it: the flavours' code, the compiler's copies
// and the C library's memcpy (whose AVX-512 forms use ymm16..31 whatever
// the code path) leave message and state bytes in them.  Inline, so that a
// unit built for AVX-512 clears without a call out of its own code;
// assembler text, so that no ISA flag is needed (each form runs only on a
// processor that has it).
inline void clear_vector_registers() {
#if defined(__x86_64__)
#if defined(__AVX512F__)
    constexpr int level = 2;
#else
    const int level = vector_registers();
#endif
    if (level == 0) {
        __asm__ __volatile__(
            "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
            "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
            "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
            "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, "
            "%%xmm15" ::
                : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
                  "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
        return;
    }
    // Zeroes ymm0..15 whole (zmm0..15 too where they exist).
    __asm__ __volatile__("vzeroall" ::
                             : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                               "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
    if (level == 2)  // an EVEX write to xmmN zeroes the rest of zmmN
        __asm__ __volatile__(
            "vpxord %%xmm16, %%xmm16, %%xmm16\n\tvpxord %%xmm17, %%xmm17, %%xmm17\n\t"
            "vpxord %%xmm18, %%xmm18, %%xmm18\n\tvpxord %%xmm19, %%xmm19, %%xmm19\n\t"
            "vpxord %%xmm20, %%xmm20, %%xmm20\n\tvpxord %%xmm21, %%xmm21, %%xmm21\n\t"
            "vpxord %%xmm22, %%xmm22, %%xmm22\n\tvpxord %%xmm23, %%xmm23, %%xmm23\n\t"
            "vpxord %%xmm24, %%xmm24, %%xmm24\n\tvpxord %%xmm25, %%xmm25, %%xmm25\n\t"
            "vpxord %%xmm26, %%xmm26, %%xmm26\n\tvpxord %%xmm27, %%xmm27, %%xmm27\n\t"
            "vpxord %%xmm28, %%xmm28, %%xmm28\n\tvpxord %%xmm29, %%xmm29, %%xmm29\n\t"
            "vpxord %%xmm30, %%xmm30, %%xmm30\n\tvpxord %%xmm31, %%xmm31, %%xmm31"
            :
            :
#if defined(__AVX512F__)  // elsewhere the compiler cannot use them, nor name them
            : "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25",
              "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31"
#endif
        );
#endif
}

}  // namespace vak::lib
