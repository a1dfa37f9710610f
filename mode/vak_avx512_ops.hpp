// SPDX-License-Identifier: MIT OR Apache-2.0
// The vector operations of the AVX-512 flavours of both widths, on 256-bit
// (AVX-512VL) and 512-bit vectors alike, and their unrolled round sequence.
// For the units built with -mavx512f -mavx512vl.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "vak_names.h"
#include "vak_rounds.hpp"

namespace vak::avx512::inline VAK_NAMESPACE {

#define VAK_AVX512_INLINE [[gnu::always_inline]] inline

// VPTERNLOGQ with truth table Imm and a as its destination operand.  On
// cores such as Zen 5 the destination operand reaches the result in 2
// cycles, the other two in 3, so the input that comes last goes there; the
// compiler would choose the order itself, hence the one-instruction asm.
template <int Imm, class V>
VAK_AVX512_INLINE V ternary(V a, V b, V c) {
    __asm__("vpternlogq %3, %2, %1, %0" : "+v"(a) : "v"(b), "v"(c), "i"(Imm));
    return a;
}

// The truth table of f(a, b, c) for VPTERNLOGQ.
constexpr int truth_table(int (*f)(int, int, int)) { return f(0xF0, 0xCC, 0xAA) & 0xFF; }

// x ^ (~y & z), chi of one plane, with the input Late ('x', 'y' or 'z') as
// the destination operand.
template <char Late, class V>
VAK_AVX512_INLINE V chi(V x, V y, V z) {
    if constexpr (Late == 'x')
        return ternary<truth_table([](int x, int y, int z) { return x ^ (~y & z); })>(x, y, z);
    else if constexpr (Late == 'y')
        return ternary<truth_table([](int y, int x, int z) { return x ^ (~y & z); })>(y, x, z);
    else
        return ternary<truth_table([](int z, int x, int y) { return x ^ (~y & z); })>(z, x, y);
}

// a ^ b ^ c, a the destination operand.
template <class V>
VAK_AVX512_INLINE V xor3(V a, V b, V c) {
    return ternary<0x96>(a, b, c);
}

VAK_AVX512_INLINE __m256i xorv(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
VAK_AVX512_INLINE __m512i xorv(__m512i a, __m512i b) { return _mm512_xor_si512(a, b); }

// Every element rotated left by R (VPROLQ).
template <int R>
VAK_AVX512_INLINE __m256i rotl(__m256i v) {
    static_assert(R > 0 && R < 64);
    return _mm256_rol_epi64(v, R);
}
template <int R>
VAK_AVX512_INLINE __m512i rotl(__m512i v) {
    static_assert(R > 0 && R < 64);
    return _mm512_rol_epi64(v, R);
}

// The lane move by T over a plane of 4 or 8 lanes, new[x] = old[(x - T) mod
// L]: one VALIGNQ rotating the elements, nothing for a move by L.
template <int T>
VAK_AVX512_INLINE __m256i move(__m256i v) {
    if constexpr (T % 4 == 0)
        return v;
    else
        return _mm256_alignr_epi64(v, v, (4 - T % 4) % 4);
}
template <int T>
VAK_AVX512_INLINE __m512i move(__m512i v) {
    if constexpr (T % 8 == 0)
        return v;
    else
        return _mm512_alignr_epi64(v, v, (8 - T % 8) % 8);
}

// {c, 0, ...}: a round constant in element 0.
template <class V>
VAK_AVX512_INLINE V constant_vector(uint64_t c) {
    if constexpr (sizeof(V) == 32)
        return _mm256_set_epi64x(0, 0, 0, static_cast<long long>(c));
    else
        return _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, static_cast<long long>(c));
}

// Rounds First .. 11 of the 12-round sequence, fully unrolled, on planes s
// (plane 0 in s.a0, the iota of round First already in it).  Round(s, next)
// is one round without its iota that XORs next, the following round's
// constant vector or zero, into its result's plane 0.
template <std::size_t First, auto Round, class Planes>
VAK_AVX512_INLINE Planes last_rounds(Planes s) {
    static_assert(First < 12);
    using V = decltype(s.a0);
    if constexpr (First < 11) {
        s = Round(s, constant_vector<V>(RC[First + 1]));
        return last_rounds<First + 1, Round>(s);
    } else {
        return Round(s, V{});
    }
}

// The last 12 - First rounds on planes held in registers.
template <std::size_t First, auto Round, class Planes>
VAK_AVX512_INLINE Planes permute(Planes s) {
    s.a0 = xorv(s.a0, constant_vector<decltype(s.a0)>(RC[First]));
    return last_rounds<First, Round>(s);
}

// The last n rounds (n = 1 .. 12), each with its constant from RC.
template <auto Round, class Planes>
VAK_AVX512_INLINE Planes permute_n(Planes s, unsigned n) {
    using V = decltype(s.a0);
    for (unsigned i = 12 - n; i < 12; ++i) {
        s.a0 = xorv(s.a0, constant_vector<V>(RC[i]));
        s = Round(s, V{});
    }
    return s;
}

}  // namespace vak::avx512::inline VAK_NAMESPACE
