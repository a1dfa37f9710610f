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
// the code path) leave message and state bytes in them.
void clear_vector_registers();

}  // namespace vak::lib
