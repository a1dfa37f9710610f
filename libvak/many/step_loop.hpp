// SPDX-License-Identifier: MIT OR Apache-2.0
// The step loop of a lane engine, written once for every vector width.
// Included by engines_avx2.cpp and engines_avx512.cpp, each with its own
// LaneVector (in an unnamed namespace, so every instantiation stays inside
// its unit and its instruction set); rounds compiled from rounds1280.hpp
// and rounds1536.hpp (a permute over the words) need the RoundWord
// operations too (lane_words.hpp).
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "lane_set.hpp"
#include "lane_words.hpp"
#include "vak_mode.hpp"

namespace vak::lib {
namespace {

// The vector operations of the step loop on V::W, one 64-bit element per
// lane, N lanes:
//   load(p), store(p, w)     aligned rows
//   load_first(p, n)         the first n <= N words at address p, the rest
//                            zero (reading no word past them)
//   put(r, k, v)             r with element k set to v (r for k >= N)
//   transpose(r, w)          w[k] = element k of each r[i], in element i
//   store_first(p, n, v)     the first n words of v (all for n >= N) to p
//   feed(p)                  the feed-forward lanes (a V::Feed) of a row
//   feed_forward(y, f, x)    y ^ x in the lanes of f, y elsewhere
//   clear_lanes(v, fresh)    v with the lanes marked fresh zero
//   clear()                  clears the vector registers
//   xor2(a, b), constant(c)  as for RoundWord
template <class V, unsigned N>
concept LaneVector = requires(typename V::W w, const typename V::W (&r)[N], typename V::W (&t)[N],
                              typename V::Feed f, const uint64_t *p, uint64_t *q, uint64_t a, unsigned n) {
    requires sizeof(typename V::W) == 8 * N;
    { V::load(p) } -> std::same_as<typename V::W>;
    V::store(q, w);
    { V::load_first(a, n) } -> std::same_as<typename V::W>;
    { V::put(w, n, a) } -> std::same_as<typename V::W>;
    V::transpose(r, t);
    V::store_first(a, n, w);
    { V::feed(p) } -> std::same_as<typename V::Feed>;
    { V::feed_forward(w, f, w) } -> std::same_as<typename V::W>;
    { V::clear_lanes(w, p) } -> std::same_as<typename V::W>;
    V::clear();
    { V::xor2(w, w) } -> std::same_as<typename V::W>;
    { V::constant(a) } -> std::same_as<typename V::W>;
};

// w[k] = word at + k of each lane's block for k < n <= N, reading no word
// of a block past at + n.
template <class Vec, unsigned N>
requires LaneVector<Vec, N>
[[gnu::always_inline]] inline void block_words(typename Vec::W (&w)[N], const LaneSet<N> *set, unsigned at,
                                               unsigned n) {
    typename Vec::W r[N];
    for (unsigned i = 0; i < N; ++i) r[i] = Vec::load_first(set->block[i] + 8u * at, n);
    Vec::transpose(r, w);
}

// The first words(i) words of rows 0, 1, ... (element i of each) to
// out[i] + skip: rows 0 .. N - 1, then the next N rows while a lane asks
// for more, transposed once for all lanes.
template <class Vec, unsigned N, class Words>
requires LaneVector<Vec, N>
[[gnu::always_inline]] inline void write_rows(const uint64_t (*rows)[N], const uint64_t *out, uint64_t skip,
                                              Words words) {
    using W = typename Vec::W;
    uint64_t most = 0;
    for (unsigned i = 0; i < N; ++i) most = words(i) > most ? words(i) : most;
    for (unsigned h = 0; h < most; h += N) {
        W r[N], w[N];
        for (unsigned j = 0; j < N; ++j) r[j] = Vec::load(rows[h + j]);
        Vec::transpose(r, w);
        for (unsigned i = 0; i < N; ++i)
            if (words(i) > h)
                Vec::store_first(out[i] + skip + 8u * h, static_cast<unsigned>(words(i) - h), w[i]);
    }
}

// steps steps of LaneEngine on the Words words of set's state rows.
//
// The state stays in the set between steps, and in registers during a
// permutation: each step XORs the block words into the rows, then loads
// the rows, permutes them and XORs the rows (still the permutation's input)
// back in.  Taking that input from memory again, not from registers, leaves
// the whole register file to the round: 20 or 24 state vectors in 32 (or
// 16) registers.  The asm statements make the compiler load again.  A
// permute that takes the set instead of the words does the whole of it
// itself, on the rows in memory: permutation and feed-forward.
template <class Vec, unsigned Words, class Permute, unsigned N>
requires LaneVector<Vec, N>
[[gnu::always_inline]] inline void run_steps(LaneSet<N> *set, unsigned rate_words, uint64_t steps,
                                             Permute permute) {
    using W = typename Vec::W;
    const typename Vec::Feed feed = Vec::feed(set->feed);
    vak::lanes::static_for<Words>([&](auto j) __attribute__((always_inline)) {
        Vec::store(set->state[j], Vec::clear_lanes(Vec::load(set->state[j]), set->fresh));
    });
    for (unsigned i = 0; i < N; ++i) set->fresh[i] = 0;
    // Each lane's block pointer after a step.
    auto next_blocks = [set]() __attribute__((always_inline)) {
        for (unsigned i = 0; i < N; ++i) {
            const uint64_t turn = set->turn[i];
            set->block[i] = turn == 1 ? set->then[i] : set->block[i] + set->stride[i];
            set->turn[i] = turn - (turn != 0);
        }
    };
    // Each lane's block six steps ahead, two lines: the streams of many
    // lanes outrun the hardware prefetcher (addresses only: a prefetch past
    // a buffer's end is harmless).
    auto prefetch_blocks = [set]() __attribute__((always_inline)) {
        for (unsigned i = 0; i < N; ++i) {
            const uint64_t ahead = set->block[i] + 6 * set->stride[i];
            __builtin_prefetch(reinterpret_cast<const void *>(ahead));
            __builtin_prefetch(reinterpret_cast<const void *>(ahead + 64));
        }
    };
    for (; steps != 0; --steps) {
        if constexpr (std::is_invocable_v<Permute &, LaneSet<N> *>) {
            // The block words, N at a time: N words of each lane,
            // transposed, XORed into the rows.
            for (unsigned at = 0; at < rate_words; at += N) {
                const unsigned n = rate_words - at < N ? rate_words - at : N;
                W w[N];
                block_words<Vec>(w, set, at, n);
                vak::lanes::static_for<N>([&](auto k) __attribute__((always_inline)) {
                    if (k < n) Vec::store(set->state[at + k], Vec::xor2(Vec::load(set->state[at + k]), w[k]));
                });
            }
            next_blocks();
            prefetch_blocks();
            permute(set);
        } else {
            // The rows loaded, the block words (N words of each lane,
            // transposed) XORed into them in registers, and the XORed rows
            // stored for the feed-forward.
            W s[Words];
            vak::lanes::static_for<(Words + N - 1) / N>([&](auto g) __attribute__((always_inline)) {
                constexpr unsigned at = g * N;
                W w[N];
                const unsigned n = at >= rate_words ? 0 : rate_words - at < N ? rate_words - at : N;
                if (n != 0) block_words<Vec>(w, set, at, n);
                vak::lanes::static_for<N>([&](auto k) __attribute__((always_inline)) {
                    if constexpr (at + k < Words) {
                        s[at + k] = Vec::load(set->state[at + k]);
                        if (k < n) {
                            s[at + k] = Vec::xor2(s[at + k], w[k]);
                            Vec::store(set->state[at + k], s[at + k]);
                        }
                    }
                });
            });
            next_blocks();
            prefetch_blocks();
            // The feed-forward reads the rows from memory again.
            __asm__ __volatile__("" : : "r"(set) : "memory");
            permute(s);
            vak::lanes::static_for<Words>([&](auto j) __attribute__((always_inline)) {
                Vec::store(set->state[j], Vec::feed_forward(s[j], feed, Vec::load(set->state[j])));
            });
        }
    }
    write_rows<Vec>(set->state, set->out, 0, [set](unsigned i) { return set->out_words[i]; });
    Vec::clear();
}

// The N messages of set (see OneStepSet) on Words-word states.
//
// The padded blocks are put together in registers: each lane's whole words
// by a masked load, its last word put in place, the N blocks transposed
// into rows; with the padding's final bit in the last row of the rate, the
// rows are the state the permutation starts from.  They wait on the stack
// for the feed-forward (read again from there, as the asm statements make
// the compiler do, so that the whole register file is the round's), and
// the state goes there for the digests.  A permute that takes the rows
// and whether to feed forward does both itself, on the rows in memory.
template <class Vec, unsigned Words, class Permute, unsigned N>
requires LaneVector<Vec, N>
[[gnu::always_inline]] inline void run_one_step(const OneStepSet<N> *set, unsigned rate_words,
                                                unsigned digest_words, Permute permute) {
    using W = typename Vec::W;
    alignas(64) uint64_t rows[Words][N];
    // Groups of N words, and rows, at offsets fixed at compile time.
    vak::lanes::static_for<(Words + N - 1) / N>([&](auto g) __attribute__((always_inline)) {
        constexpr unsigned at = g * N;
        if (at >= rate_words) return;
        const unsigned n = rate_words - at < N ? rate_words - at : N;
        // The set is read again for each group of words: kept from one to
        // the next, its addresses would wait in vector registers.
        __asm__ __volatile__("" : : "r"(set) : "memory");
        W r[N], w[N];
        for (unsigned i = 0; i < N; ++i) {
            const uint64_t whole = set->words[i] > at ? set->words[i] - at : 0;
            r[i] = Vec::put(Vec::load_first(set->block[i] + 8u * at,
                                            whole < n ? static_cast<unsigned>(whole) : n),
                            static_cast<unsigned>(set->words[i] - at), set->last[i]);
        }
        Vec::transpose(r, w);
        vak::lanes::static_for<N>([&](auto k) __attribute__((always_inline)) {
            if constexpr (at + k < Words)
                if (k < n) Vec::store(rows[at + k], w[k]);
        });
    });
    vak::lanes::static_for<Words>([&](auto j) __attribute__((always_inline)) {
        if (j + 1 == rate_words)
            Vec::store(rows[j], Vec::xor2(Vec::load(rows[j]), Vec::constant(vak::mode::final_pad_word)));
        if (j >= rate_words) Vec::store(rows[j], Vec::constant(0));
    });
    __asm__ __volatile__("" : : "r"(rows) : "memory");
    // Permutes the rows, with the feed-forward for the first pass.
    auto pass = [&](bool feed) __attribute__((always_inline)) {
        if constexpr (std::is_invocable_v<Permute &, uint64_t(*)[N], bool>) {
            permute(rows, feed);
        } else {
            W s[Words];
            vak::lanes::static_for<Words>([&](auto j)
                                              __attribute__((always_inline)) { s[j] = Vec::load(rows[j]); });
            permute(s);
            __asm__ __volatile__("" : : "r"(rows) : "memory");
            if (feed)
                vak::lanes::static_for<Words>([&](auto j) __attribute__((always_inline)) {
                    s[j] = Vec::xor2(s[j], Vec::load(rows[j]));
                });
            vak::lanes::static_for<Words>([&](auto j)
                                              __attribute__((always_inline)) { Vec::store(rows[j], s[j]); });
        }
    };
    for (unsigned done = 0;;) {
        pass(done == 0);
        const unsigned n = digest_words - done < rate_words ? digest_words - done : rate_words;
        write_rows<Vec>(rows, set->out, 8u * done, [n](unsigned) { return uint64_t{n}; });
        done += n;
        if (done == digest_words) break;
    }
    Vec::clear();
}

}  // namespace
}  // namespace vak::lib
