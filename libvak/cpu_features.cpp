// SPDX-License-Identifier: MIT OR Apache-2.0
// CPUID and XGETBV, read on every call: it happens only when the code path is
// chosen.
//
// AVX2 needs CPUID.1:ECX.OSXSAVE[27] and AVX[28], CPUID.7.0:EBX.AVX2[5], and
// the SSE and AVX state enabled in XCR0 (bits 1 and 2).  The AVX-512 level
// needs AVX512F[16] and VL[31] of CPUID.7.0:EBX (all the AVX-512 flavours use) and the
// opmask and upper-ZMM state enabled too (XCR0 bits 5 to 7).
#include "cpu_features.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <atomic>
#include <cstdint>

namespace vak::lib {

#if !defined(__x86_64__)

// Elsewhere only the portable flavours are built.
Isa cpu_isa() { return Isa::baseline; }

int vector_registers() { return 0; }

#else

namespace {

// XCR0, read with the instruction itself so that no ISA flag is needed.
uint64_t xcr0() {
    uint32_t lo, hi;
    __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

constexpr uint32_t bit(unsigned n) { return uint32_t{1} << n; }

}  // namespace

Isa cpu_isa() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return Isa::baseline;
    const uint32_t osxsave_avx = bit(27) | bit(28);
    if ((c & osxsave_avx) != osxsave_avx) return Isa::baseline;
    const uint64_t xcr = xcr0();
    if ((xcr & 0x6) != 0x6) return Isa::baseline;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return Isa::baseline;
    if (!(b & bit(5))) return Isa::baseline;
    const uint32_t avx512 = bit(16) | bit(31);
    if ((b & avx512) != avx512 || (xcr & 0xE6) != 0xE6) return Isa::avx2;
    return Isa::avx512;
}

namespace {
constinit std::atomic<int> registers{-1};
}  // namespace

int vector_registers() {
    int level = registers.load(std::memory_order_relaxed);
    if (level < 0) {
        const Isa isa = cpu_isa();
        level = isa == Isa::avx512 ? 2 : isa == Isa::avx2 ? 1 : 0;
        registers.store(level, std::memory_order_relaxed);
    }
    return level;
}

#endif

}  // namespace vak::lib
