// SPDX-License-Identifier: MIT OR Apache-2.0
#pragma once

// What this processor runs, for the tests that need to know: read here from
// CPUID and the register state the OS enables (through the compiler's
// runtime, __builtin_cpu_supports, and CPUID leaf 0xD), independently of
// libvak's probe, so that libvak's answers can be held against it.  Under
// valgrind or an emulator it is the processor they present.

#include <string>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vaktest {

// Whether this processor runs code of an instruction set of the library
// table: "baseline" always, "avx2", "avx512" (AVX-512F and VL, which every
// AVX-512 flavour uses, on top of AVX2).
inline bool processor_runs(const std::string &isa) {
#if defined(__x86_64__)
    if (isa == "avx2") return __builtin_cpu_supports("avx2");
    if (isa == "avx512") {
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512vl");
    }
#endif
    return isa == "baseline";
}

// The size in bytes of the widest vector registers this processor has:
// 64 (zmm0..zmm31), 32 (ymm0..ymm15) or 16 (xmm0..xmm15, and elsewhere).
inline unsigned vector_register_bytes() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f")) return 64;
    if (__builtin_cpu_supports("avx")) return 32;
#endif
    return 16;
}

// Whether XGETBV with ECX = 1 (XINUSE: which register state is in use) is
// available.
inline bool processor_reports_state_in_use() {
#if defined(__x86_64__)
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid_count(0xD, 1, &eax, &ebx, &ecx, &edx) && (eax & 4u);
#else
    return false;
#endif
}

}  // namespace vaktest
