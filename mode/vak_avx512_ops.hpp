// SPDX-License-Identifier: MIT OR Apache-2.0
// The vector operations of the AVX-512 flavours of both widths, on 256-bit
// (AVX-512VL) and 512-bit vectors alike.  For the units built with
// -mavx512f -mavx512vl.
//
// The operations a round is made of (ternary, chi, xor3, rotl, move) are
// single instructions kept in the order written: volatile asm statements are
// neither reordered nor merged by the compiler, which still allocates the
// registers.  A round written with them issues its instructions in the order
// chosen for it; the processor takes the oldest ready instruction first, so
// the dependent chain's operations, written first, go ahead of the work off
// the chain that is ready at the same time.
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
// cycles, the other two in 3, so the input that comes last goes there.
template <int Imm, class V>
VAK_AVX512_INLINE V ternary(V a, V b, V c) {
    __asm__ volatile("vpternlogq %3, %2, %1, %0" : "+v"(a) : "v"(b), "v"(c), "i"(Imm));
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

// a ^ b where the order does not matter (off the chain): the compiler
// places it, and drops it when b is zero.
VAK_AVX512_INLINE __m256i xorv(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
VAK_AVX512_INLINE __m512i xorv(__m512i a, __m512i b) { return _mm512_xor_si512(a, b); }

// Every element rotated left by R (VPROLQ).
template <int R, class V>
VAK_AVX512_INLINE V rotl(V v) {
    static_assert(R > 0 && R < 64);
    __asm__ volatile("vprolq %2, %1, %0" : "=v"(v) : "v"(v), "i"(R));
    return v;
}

// The lane move by T over a plane of L = 4 or 8 lanes, new[x] = old[(x - T)
// mod L]: one VALIGNQ rotating the elements, nothing for a move by L.
template <int T, class V>
VAK_AVX512_INLINE V move(V v) {
    constexpr int lanes = sizeof(V) / 8;
    if constexpr (T % lanes == 0) {
        return v;
    } else {
        __asm__ volatile("valignq %2, %1, %1, %0" : "=v"(v) : "v"(v), "i"((lanes - T % lanes) % lanes));
        return v;
    }
}

// {c, 0, ...}: a round constant in element 0.
template <class V>
VAK_AVX512_INLINE V constant_vector(uint64_t c) {
    if constexpr (sizeof(V) == 32)
        return _mm256_set_epi64x(0, 0, 0, static_cast<long long>(c));
    else
        return _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, static_cast<long long>(c));
}

// The absorb loop of whole blocks of R bytes: x, the state with the first
// block XORed in, goes through the 12-round permutation and is fed forward,
// then each further block (data points at the first).  The planes stay in
// registers from the first block to the last.  The feed-forward, the next
// block (AddBlock(planes, block) XORs one in) and its first round constant
// are XORed into the last round's early terms (Rounds(planes, add) runs the
// twelve rounds, round 0's constant already in, and XORs add into the
// result), so the chain per block is the 12 rounds alone; the block loads
// run ahead of it.  With Ahead > 0, two lines of the block Ahead blocks on
// are prefetched (on messages longer than the level-2 cache the processor's
// own prefetch falls behind; a prefetch never faults, past the message end
// included).  The only branches are those of the block count (count > 0).
template <unsigned R, unsigned Ahead, auto AddBlock, auto Rounds, class Planes>
VAK_AVX512_INLINE Planes absorb_blocks(const Planes &first, const unsigned char *data, uint64_t count) {
    using V = decltype(first.a0);
    const V rc0 = constant_vector<V>(RC[0]);
    Planes x = first;  // the block's input, fed forward
    Planes a = x;      // the same with round 0's constant
    a.a0 = xorv(a.a0, rc0);
    for (;;) {
        if constexpr (Ahead > 0) {
            _mm_prefetch(reinterpret_cast<const char *>(data) + Ahead * R, _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char *>(data) + Ahead * R + 64, _MM_HINT_T0);
        }
        Planes add = x;
        const bool more = --count != 0;
        if (more) {
            data += R;
            add = AddBlock(add, data);
            add.a0 = xorv(add.a0, rc0);
        }
        a = Rounds(a, add);
        if (!more) return a;
        x = a;
        x.a0 = xorv(x.a0, rc0);
    }
}

}  // namespace vak::avx512::inline VAK_NAMESPACE
