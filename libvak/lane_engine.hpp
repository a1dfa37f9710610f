// SPDX-License-Identifier: MIT OR Apache-2.0
// The step loop of a lane engine, written once for every vector width.
// Included by many_avx2.cpp and many_avx512.cpp, each with its own Vec (in an
// unnamed namespace, so every instantiation stays inside its unit and its
// instruction set):
//   using W                     the vector, one 64-bit element per lane
//   W load(const uint64_t *), void store(uint64_t *, W)   aligned rows
//   void block_words(W (&w)[N], const LaneSet<N> *set, unsigned at, unsigned n)
//                          w[k] = word at + k of each lane's block for k < n <= N
//                          (reading no word of a block past at + n)
//   void write_out(const LaneSet<N> *set)   the words asked for by out, out_words
//   using Feed; Feed feed(const uint64_t *)  the feed-forward lanes
//   W feed_forward(W y, Feed f, W x)         y ^ x in the lanes of f, y elsewhere
//   W clear_lanes(W v, const uint64_t *fresh) v with the lanes marked fresh zero
//   void clear()                             clears the vector registers
// and, for the rounds, the word operations of mode/vak_lane_words.hpp.
#pragma once

#include <cstdint>

#include "lanes.hpp"
#include "vak_lane_words.hpp"

namespace vak::lib {
namespace {

// steps steps of LaneEngine on the Words words of set's state rows.
//
// The state stays in the set between steps, and in registers during a
// permutation: each step XORs the block words into the rows, then loads
// the rows, permutes them and XORs the rows (still the permutation's input)
// back in.  Taking that input from memory again, not from registers, leaves
// the whole register file to the round: 20 or 24 state vectors in 32 (or
// 16) registers.  The asm statements make the compiler load again.
template <class Vec, unsigned Words, class Permute, unsigned N>
[[gnu::always_inline]] inline void run_steps(LaneSet<N> *set, unsigned rate_words, uint64_t steps,
                                             Permute permute) {
    using W = typename Vec::W;
    const typename Vec::Feed feed = Vec::feed(set->feed);
    vak::lanes::static_for<Words>([&](auto j) __attribute__((always_inline)) {
        Vec::store(set->state[j], Vec::clear_lanes(Vec::load(set->state[j]), set->fresh));
    });
    for (unsigned i = 0; i < N; ++i) set->fresh[i] = 0;
    for (; steps != 0; --steps) {
        // The block words, N at a time: N words of each lane, transposed.
        for (unsigned at = 0; at < rate_words; at += N) {
            const unsigned n = rate_words - at < N ? rate_words - at : N;
            W w[N];
            Vec::block_words(w, set, at, n);
            vak::lanes::static_for<N>([&](auto k) __attribute__((always_inline)) {
                if (k < n) Vec::store(set->state[at + k], Vec::xor2(Vec::load(set->state[at + k]), w[k]));
            });
        }
        for (unsigned i = 0; i < N; ++i) set->block[i] += set->stride[i];
        __asm__ __volatile__("" : : "r"(set) : "memory");
        W s[Words];
        vak::lanes::static_for<Words>([&](auto j) __attribute__((always_inline)) {
            s[j] = Vec::load(set->state[j]);
        });
        __asm__ __volatile__("" : : "r"(set) : "memory");
        permute(s);
        vak::lanes::static_for<Words>([&](auto j) __attribute__((always_inline)) {
            Vec::store(set->state[j], Vec::feed_forward(s[j], feed, Vec::load(set->state[j])));
        });
    }
    // The digests of the lanes that finish, all transposed together.
    uint64_t any = 0;
    for (unsigned i = 0; i < N; ++i) any |= set->out[i];
    if (any != 0) Vec::write_out(set);
    Vec::clear();
}

}  // namespace
}  // namespace vak::lib
