// SPDX-License-Identifier: MIT OR Apache-2.0
// A planted fault for the disassembly rule, in the planted copy of libvak
// (VAK_CT_PLANT, tests/assurance/CMakeLists.txt): a helper built for
// AVX-512 that branches on the word its caller, the 8-lane scheduler, hands
// it by value: a message word.  Test only: never in libvak.
#include <immintrin.h>

#include <cstdint>

extern "C" [[gnu::noinline]] void vak_ct_plant_helper(uint64_t word) {
    __m512i v = _mm512_set1_epi64(static_cast<long long>(word));
    if (word & 1) v = _mm512_rol_epi64(v, 7);
    __asm__ __volatile__("" : : "v"(v));
}
