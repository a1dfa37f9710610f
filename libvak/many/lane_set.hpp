// SPDX-License-Identifier: MIT OR Apache-2.0
// Many messages or streams side by side: the working sets the scheduler
// (scheduler.cpp) keeps and the lane engines (engines_avx2.cpp,
// engines_avx512.cpp) advance.
//
// The words: a lane carries one message or stream; a step absorbs one
// block in every lane (XOR, permutation, feed-forward); a run is the steps
// of one engine call; a lane set is the state of N lanes and where each
// takes its blocks from; a one-step set is N messages short enough to be
// hashed in one step each; a hand-off takes a lane's message out of the
// lanes to the flavour of the code path.
//
// Lane i carries one message or stream; word j of its state is state[j][i],
// so row j is one vector of the engine: message i's word j in element i of
// register j.
// The engines know nothing of messages: they absorb blocks, feed forward
// where asked and permute; which message is in which lane, how many blocks
// remain and the padding are the scheduler's.
#pragma once

#include <cstdint>

namespace vak::lib {

template <unsigned N>
struct alignas(64) LaneSet {
    static constexpr unsigned lanes = N;
    uint64_t state[1536 / 64][N];  // the first width / 64 rows are used
    uint64_t block[N];             // address of each lane's next block
    uint64_t stride[N];            // added to block after each step, but for the turn
    uint64_t turn[N];              // steps until block becomes then (0: none)
    uint64_t then[N];              // the lane's blocks after the turn
    uint64_t feed[N];              // all ones: feed-forward; zero: permutation alone
    uint64_t out[N];               // where the lane's first out_words words go after the run, or 0
    uint64_t out_words[N];         // at most 24 (the state); 0 where out[i] is 0
    uint64_t fresh[N];             // all ones: the lane starts from the zero state
};

// N short messages, one in each lane, each of which fits with its padding
// in one block: its whole hash is one step from the zero state.  Lane i's
// block is words[i] whole words from block[i], then last[i], then zero
// words, and the last word of the rate carries the padding's final bit.
template <unsigned N>
struct alignas(64) OneStepSet {
    static constexpr unsigned lanes = N;
    uint64_t last[N];   // the message's last 0 to 7 bytes and bits, and the padding bits after them
    uint64_t block[N];  // address of the message
    uint64_t words[N];  // its whole words, fewer than the rate's
    uint64_t out[N];    // where its digest goes
};

// The engines of a lane width, side by side with the rounds they run:
//
// A step engine runs steps steps on every lane of set, after setting the
// state of the lanes marked fresh to zero and clearing those marks: each
// step XORs the rate_words words at block[i] into lane i (rate_words is the
// rate of the algorithm in 64-bit words), permutes, XORs the permutation's
// input back where feed[i] is all ones, and advances block[i] by stride[i],
// or sets it to then[i] at the step that brings turn[i] from 1 to 0.  After
// the last step, it writes the first out_words[i] words of lane i's state
// to out[i] where out[i] is not 0.
//
// A one-step engine hashes the N messages of a one-step set with the zero
// state, the rate rate_words words: their blocks are absorbed with the
// feed-forward, then digest_words words of each are squeezed to out[i] (a
// permutation without feed-forward after each rate_words words).
//
// Both leave no vector register holding state or message bytes.
template <unsigned N>
using StepEngine = void (*)(LaneSet<N> *set, unsigned rate_words, uint64_t steps);
template <unsigned N>
using OneStepEngine = void (*)(const OneStepSet<N> *set, unsigned rate_words, unsigned digest_words);

#if defined(__x86_64__)
// 4 lanes with AVX2 (engines_avx2.cpp), 8 lanes with AVX-512F
// (engines_avx512.cpp).
void lanes1280_avx2(LaneSet<4> *set, unsigned rate_words, uint64_t steps);
void lanes1536_avx2(LaneSet<4> *set, unsigned rate_words, uint64_t steps);
void lanes1280_avx512(LaneSet<8> *set, unsigned rate_words, uint64_t steps);
void lanes1536_avx512(LaneSet<8> *set, unsigned rate_words, uint64_t steps);
void one_step1280_avx2(const OneStepSet<4> *set, unsigned rate_words, unsigned digest_words);
void one_step1536_avx2(const OneStepSet<4> *set, unsigned rate_words, unsigned digest_words);
void one_step1280_avx512(const OneStepSet<8> *set, unsigned rate_words, unsigned digest_words);
void one_step1536_avx512(const OneStepSet<8> *set, unsigned rate_words, unsigned digest_words);
#endif

}  // namespace vak::lib
