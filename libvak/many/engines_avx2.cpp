// SPDX-License-Identifier: MIT OR Apache-2.0
// The 4-lane engines: four messages at once in the 256-bit registers of
// AVX2, message i's word j in element i of register j.  Built with -mavx2;
// called when the code path is "avx2", "kernel" or "kernel-absorb".
//
// The rounds and the feed-forward are in assembler (rounds1280_avx2.S,
// rounds1536_avx2.S): AVX2 has no three-input logic and no rotation, so a
// round is about twice as many instructions as with AVX-512, and 16
// registers do not hold 20 or 24 state words; the assembler keeps the
// rotated chi values in scratch rows of its own, where compiled code
// spilled.  This unit has the step loop around them (step_loop.hpp):
// the block loads and transposes, the digests, the one-step engines.
#include <immintrin.h>

#include <cstdint>

#include "step_loop.hpp"
#include "lane_set.hpp"
#include "vak_mode.hpp"
#include "rounds1280.hpp"
#include "rounds1536.hpp"

// rounds1280_avx2.S, rounds1536_avx2.S (rounds_avx2.h): rows = permute(rows) ^
// (rows & feed) on the 20 or 24 rows of the state; scratch 40 or 48 rows
// that they leave holding round values.
extern "C" void vak_lanes1280_avx2_permute(uint64_t (*rows)[4], const uint64_t *feed, uint64_t (*scratch)[4]);
extern "C" void vak_lanes1536_avx2_permute(uint64_t (*rows)[4], const uint64_t *feed, uint64_t (*scratch)[4]);

namespace vak::lib {
namespace {

struct Avx2 {
    using W = __m256i;
    using Feed = __m256i;
    static VAK_LANES_INLINE W xor2(W a, W b) { return _mm256_xor_si256(a, b); }
    static VAK_LANES_INLINE W constant(uint64_t c) { return _mm256_set1_epi64x(static_cast<long long>(c)); }

    static VAK_LANES_INLINE W load(const uint64_t *p) {
        return _mm256_load_si256(reinterpret_cast<const W *>(p));
    }
    static VAK_LANES_INLINE void store(uint64_t *p, W v) { _mm256_store_si256(reinterpret_cast<W *>(p), v); }
    // w[k] = element k of each r[i], in element i: a 4 x 4 transpose, 8
    // shuffles.
    static VAK_LANES_INLINE void transpose(const W (&r)[4], W (&w)[4]) {
        const W t0 = _mm256_unpacklo_epi64(r[0], r[1]), t1 = _mm256_unpackhi_epi64(r[0], r[1]);
        const W t2 = _mm256_unpacklo_epi64(r[2], r[3]), t3 = _mm256_unpackhi_epi64(r[2], r[3]);
        w[0] = _mm256_permute2x128_si256(t0, t2, 0x20);
        w[1] = _mm256_permute2x128_si256(t1, t3, 0x20);
        w[2] = _mm256_permute2x128_si256(t0, t2, 0x31);
        w[3] = _mm256_permute2x128_si256(t1, t3, 0x31);
    }
    // The first n of each i < 4: all ones, else zero.
    static VAK_LANES_INLINE W first(unsigned n) {
        return _mm256_cmpgt_epi64(_mm256_set1_epi64x(n), _mm256_setr_epi64x(0, 1, 2, 3));
    }
    // The first n words at p (a masked load reads only those).
    static VAK_LANES_INLINE W load_first(uint64_t p, unsigned n) {
        return _mm256_maskload_epi64(reinterpret_cast<const long long *>(p), first(n));
    }
    // r with element k set to v, no element for k >= 4.
    static VAK_LANES_INLINE W put(W r, unsigned k, uint64_t v) {
        const W at = _mm256_cmpeq_epi64(_mm256_set1_epi64x(k), _mm256_setr_epi64x(0, 1, 2, 3));
        return _mm256_blendv_epi8(r, _mm256_set1_epi64x(static_cast<long long>(v)), at);
    }
    // The first n words of v (all four for n >= 4) to p: a masked store.
    static VAK_LANES_INLINE void store_first(uint64_t p, unsigned n, W v) {
        _mm256_maskstore_epi64(reinterpret_cast<long long *>(p), first(n), v);
    }
    static VAK_LANES_INLINE Feed feed(const uint64_t *p) { return load(p); }
    static VAK_LANES_INLINE W clear_lanes(W v, const uint64_t *fresh) {
        return _mm256_andnot_si256(load(fresh), v);
    }
    static VAK_LANES_INLINE W feed_forward(W y, Feed f, W x) {
        return _mm256_xor_si256(y, _mm256_and_si256(x, f));
    }
    static VAK_LANES_INLINE void clear() { _mm256_zeroall(); }
};

}  // namespace

namespace {

// The many-block engines: the step loop of step_loop.hpp around the
// assembler rounds, with two rounds' worth of scratch rows for them.
template <unsigned Words>
[[gnu::always_inline]] inline void run_steps_asm(LaneSet<4> *set, unsigned rate_words, uint64_t steps,
                                                 void (*permute)(uint64_t (*)[4], const uint64_t *,
                                                                 uint64_t (*)[4])) {
    alignas(32) uint64_t scratch[2 * Words][4];
    run_steps<Avx2, Words>(
        set, rate_words,
        steps, [&](LaneSet<4> * s) __attribute__((always_inline)) { permute(s->state, s->feed, scratch); });
    vak::mode::wipe(scratch, sizeof scratch);
}

// The one-step engines: run_one_step of step_loop.hpp around the same
// rounds.
template <unsigned Words>
[[gnu::always_inline]] inline void run_one_step_asm(const OneStepSet<4> *set, unsigned rate_words,
                                                    unsigned digest_words,
                                                    void (*permute)(uint64_t (*)[4], const uint64_t *,
                                                                    uint64_t (*)[4])) {
    alignas(32) static constexpr uint64_t feed[2][4] = {{}, {~0ull, ~0ull, ~0ull, ~0ull}};
    alignas(32) uint64_t scratch[2 * Words][4];
    run_one_step<Avx2, Words>(
        set, rate_words, digest_words, [&](uint64_t(*rows)[4], bool forward) __attribute__((always_inline)) {
            permute(rows, feed[forward], scratch);
        });
    vak::mode::wipe(scratch, sizeof scratch);
}

}  // namespace

void one_step1280_avx2(const OneStepSet<4> *set, unsigned rate_words, unsigned digest_words) {
    run_one_step_asm<vak::lanes1280::kWords>(set, rate_words, digest_words, vak_lanes1280_avx2_permute);
}

void one_step1536_avx2(const OneStepSet<4> *set, unsigned rate_words, unsigned digest_words) {
    run_one_step_asm<vak::lanes1536::kWords>(set, rate_words, digest_words, vak_lanes1536_avx2_permute);
}

void lanes1280_avx2(LaneSet<4> *set, unsigned rate_words, uint64_t steps) {
    run_steps_asm<vak::lanes1280::kWords>(set, rate_words, steps, vak_lanes1280_avx2_permute);
}

void lanes1536_avx2(LaneSet<4> *set, unsigned rate_words, uint64_t steps) {
    run_steps_asm<vak::lanes1536::kWords>(set, rate_words, steps, vak_lanes1536_avx2_permute);
}

}  // namespace vak::lib
