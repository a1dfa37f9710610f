// SPDX-License-Identifier: MIT OR Apache-2.0
// The 8-lane engines: eight messages at once in the 512-bit registers of
// AVX-512F, message i's word j in element i of register j.  Built with
// -mavx512f -mavx512vl; called only when the code path is "avx512".
//
// Every operation of the rounds is one instruction: VPTERNLOGQ for chi
// (a ^ (~b & c)) and the three-input XORs, VPROLQ for the rotations, so a
// round is 89 instructions for eight messages (rounds1280.hpp,
// rounds1536.hpp).  Block words are loaded eight at a time from each block
// and transposed (VPGATHERQQ, slower, is not used), and the feed-forward is
// a masked XOR, off in the lanes that squeeze.
#include <immintrin.h>

// GCC 12's _mm512_rol_epi64 passes an undefined vector as the merge source
// of its all-ones mask, which it then reports as (maybe) uninitialised.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <cstdint>

#include "cpu_features.hpp"
#include "step_loop.hpp"
#include "lane_set.hpp"
#include "rounds1280.hpp"
#include "rounds1536.hpp"
#include "vak_avx512_ops.hpp"

namespace vak::lib {
namespace {

struct Avx512 {
    using W = __m512i;
    using Feed = __mmask8;
    static constexpr bool three_input = true;

    // The word operations of the rounds.
    static VAK_LANES_INLINE W chi(W a, W b, W c) {
        constexpr int table = vak::avx512::truth_table([](int a, int b, int c) { return a ^ (~b & c); });
        return _mm512_ternarylogic_epi64(a, b, c, table);
    }
    static VAK_LANES_INLINE W xor2(W a, W b) { return _mm512_xor_si512(a, b); }
    static VAK_LANES_INLINE W xor3(W a, W b, W c) { return _mm512_ternarylogic_epi64(a, b, c, 0x96); }
    template <int R>
    static VAK_LANES_INLINE W rotl(W v) {
        return _mm512_rol_epi64(v, R);
    }
    static VAK_LANES_INLINE W constant(uint64_t c) { return _mm512_set1_epi64(static_cast<long long>(c)); }

    // The step loop's.
    static VAK_LANES_INLINE W load(const uint64_t *p) { return _mm512_load_si512(p); }
    static VAK_LANES_INLINE void store(uint64_t *p, W v) { _mm512_store_si512(p, v); }
    // w[k] = element k of each r[i], in element i: an 8 x 8 transpose, 24
    // shuffles.
    static VAK_LANES_INLINE void transpose(const W (&r)[8], W (&w)[8]) {
        // t: pairs of rows interleaved; u: four rows, words {k, k + 4};
        // then the halves of two u joined.
        const W t0 = _mm512_unpacklo_epi64(r[0], r[1]), t1 = _mm512_unpackhi_epi64(r[0], r[1]);
        const W t2 = _mm512_unpacklo_epi64(r[2], r[3]), t3 = _mm512_unpackhi_epi64(r[2], r[3]);
        const W t4 = _mm512_unpacklo_epi64(r[4], r[5]), t5 = _mm512_unpackhi_epi64(r[4], r[5]);
        const W t6 = _mm512_unpacklo_epi64(r[6], r[7]), t7 = _mm512_unpackhi_epi64(r[6], r[7]);
        const W even = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
        const W odd = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
        const W u0 = _mm512_permutex2var_epi64(t0, even, t2);  // words 0, 4 of rows 0-3
        const W u1 = _mm512_permutex2var_epi64(t1, even, t3);  // 1, 5
        const W u2 = _mm512_permutex2var_epi64(t0, odd, t2);   // 2, 6
        const W u3 = _mm512_permutex2var_epi64(t1, odd, t3);   // 3, 7
        const W v0 = _mm512_permutex2var_epi64(t4, even, t6);  // the same of rows 4-7
        const W v1 = _mm512_permutex2var_epi64(t5, even, t7);
        const W v2 = _mm512_permutex2var_epi64(t4, odd, t6);
        const W v3 = _mm512_permutex2var_epi64(t5, odd, t7);
        w[0] = _mm512_shuffle_i64x2(u0, v0, 0x44);
        w[1] = _mm512_shuffle_i64x2(u1, v1, 0x44);
        w[2] = _mm512_shuffle_i64x2(u2, v2, 0x44);
        w[3] = _mm512_shuffle_i64x2(u3, v3, 0x44);
        w[4] = _mm512_shuffle_i64x2(u0, v0, 0xEE);
        w[5] = _mm512_shuffle_i64x2(u1, v1, 0xEE);
        w[6] = _mm512_shuffle_i64x2(u2, v2, 0xEE);
        w[7] = _mm512_shuffle_i64x2(u3, v3, 0xEE);
    }
    // The first n words at p (a masked load reads only those).
    static VAK_LANES_INLINE W load_first(uint64_t p, unsigned n) {
        return _mm512_maskz_loadu_epi64(static_cast<__mmask8>((1u << n) - 1u),
                                        reinterpret_cast<const void *>(p));
    }
    // r with element k set to v: a masked broadcast, no lane for k >= 8.
    static VAK_LANES_INLINE W put(W r, unsigned k, uint64_t v) {
        return _mm512_mask_set1_epi64(r, static_cast<__mmask8>(k < 8 ? 1u << k : 0u),
                                      static_cast<long long>(v));
    }
    // The first n words of v (all eight for n >= 8) to p: a masked store.
    static VAK_LANES_INLINE void store_first(uint64_t p, unsigned n, W v) {
        _mm512_mask_storeu_epi64(reinterpret_cast<void *>(p),
                                 static_cast<__mmask8>(n >= 8 ? 0xFFu : (1u << n) - 1u), v);
    }
    static VAK_LANES_INLINE Feed feed(const uint64_t *p) {
        const W f = load(p);
        return _mm512_test_epi64_mask(f, f);
    }
    static VAK_LANES_INLINE W clear_lanes(W v, const uint64_t *fresh) {
        const W f = load(fresh);
        return _mm512_maskz_mov_epi64(_mm512_testn_epi64_mask(f, f), v);
    }
    static VAK_LANES_INLINE W feed_forward(W y, Feed f, W x) { return _mm512_mask_xor_epi64(y, f, y, x); }
    // zmm0..31 (cpu_features.hpp).
    static VAK_LANES_INLINE void clear() { clear_vector_registers(); }
};

}  // namespace

void one_step1280_avx512(const OneStepSet<8> *set, unsigned rate_words, unsigned digest_words) {
    run_one_step<Avx512, vak::lanes1280::kWords>(
        set, rate_words, digest_words,
        [](auto &s) __attribute__((always_inline)) { vak::lanes1280::permute12<Avx512>(s); });
}

void one_step1536_avx512(const OneStepSet<8> *set, unsigned rate_words, unsigned digest_words) {
    run_one_step<Avx512, vak::lanes1536::kWords>(
        set, rate_words, digest_words,
        [](auto &s) __attribute__((always_inline)) { vak::lanes1536::permute12<Avx512>(s); });
}

void lanes1280_avx512(LaneSet<8> *set, unsigned rate_words, uint64_t steps) {
    run_steps<Avx512, vak::lanes1280::kWords>(
        set, rate_words, steps,
        [](auto &s) __attribute__((always_inline)) { vak::lanes1280::permute12<Avx512>(s); });
}

void lanes1536_avx512(LaneSet<8> *set, unsigned rate_words, uint64_t steps) {
    run_steps<Avx512, vak::lanes1536::kWords>(
        set, rate_words, steps,
        [](auto &s) __attribute__((always_inline)) { vak::lanes1536::permute12<Avx512>(s); });
}

}  // namespace vak::lib
