// SPDX-License-Identifier: MIT OR Apache-2.0
// The step loop of a lane engine, written once for every vector width.
// Included by many_avx2.cpp and many_avx512.cpp, each with its own Vec (in an
// unnamed namespace, so every instantiation stays inside its unit and its
// instruction set):
//   using W                     the vector, one 64-bit element per lane
//   W load(const uint64_t *), void store(uint64_t *, W)   aligned rows
//   W gather(W addresses, uint64_t offset)   the word at each address + offset
//   W add(W, W)
//   using Feed; Feed feed(const uint64_t *)  the feed-forward lanes
//   W feed_forward(W y, Feed f, W x)         y ^ x in the lanes of f, y elsewhere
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
    W block = Vec::load(set->block);
    const W stride = Vec::load(set->stride);
    const typename Vec::Feed feed = Vec::feed(set->feed);
    for (; steps != 0; --steps) {
        for (unsigned j = 0; j < rate_words; ++j)
            Vec::store(set->state[j],
                       Vec::xor2(Vec::load(set->state[j]), Vec::gather(block, 8u * j)));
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
        block = Vec::add(block, stride);
    }
    Vec::store(set->block, block);
    Vec::clear();
}

}  // namespace
}  // namespace vak::lib
