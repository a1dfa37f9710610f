// SPDX-License-Identifier: MIT OR Apache-2.0
// The lane engines alone (many/lane_set.hpp), as assembly projects test
// their kernels: each engine this processor runs, the 4-lane AVX2 ones on
// their assembler rounds and the 8-lane AVX-512 ones, driven on crafted lane
// sets (fresh and carried-over lanes, feed-forward on and off, turns,
// digests of every length, states of all ones and of one bit) against the
// portable lane rounds on one message (the uint64_t word); and the AVX2
// assembler rounds called through the calling-contract checker
// (tests/harness/abi_call.hpp).  libvak.a is linked for its hidden engines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "abi_call.hpp"
#include "labels.hpp"
#include "libvak/many/lane_set.hpp"
#include "libvak/many/rounds1280.hpp"
#include "libvak/many/rounds1536.hpp"
#include "processor.hpp"

extern "C" void vak_lanes1280_avx2_permute(uint64_t (*rows)[4], const uint64_t *feed, uint64_t (*scratch)[4]);
extern "C" void vak_lanes1536_avx2_permute(uint64_t (*rows)[4], const uint64_t *feed, uint64_t (*scratch)[4]);

VAK_TEST_LABELS("fast sanitizer-safe");

namespace {

using vak::lib::LaneSet;

// The portable rounds on one message's words: words = permute12(words).
void permute(unsigned width, uint64_t *words) {
    if (width == 1280)
        vak::lanes1280::permute12<vak::lanes::ScalarWord>(*reinterpret_cast<uint64_t(*)[20]>(words));
    else
        vak::lanes1536::permute12<vak::lanes::ScalarWord>(*reinterpret_cast<uint64_t(*)[24]>(words));
}

// What a lane engine must leave: the set after steps steps, run one lane at
// a time on the portable rounds (lane_set.hpp says what a step is).
template <unsigned N>
void expected_run(LaneSet<N> &set, unsigned width, unsigned rate_words, uint64_t steps) {
    const unsigned words = width / 64;
    for (unsigned i = 0; i < N; ++i) {
        uint64_t s[24], in[24];
        for (unsigned j = 0; j < words; ++j) s[j] = set.fresh[i] ? 0 : set.state[j][i];
        for (uint64_t n = 0; n < steps; ++n) {
            for (unsigned j = 0; j < rate_words; ++j) {
                uint64_t w;
                std::memcpy(&w, reinterpret_cast<const void *>(set.block[i] + 8 * j), 8);
                s[j] ^= w;
            }
            set.block[i] = set.turn[i] == 1 ? set.then[i] : set.block[i] + set.stride[i];
            set.turn[i] -= set.turn[i] != 0;
            std::memcpy(in, s, sizeof s);
            permute(width, s);
            if (set.feed[i])
                for (unsigned j = 0; j < words; ++j) s[j] ^= in[j];
        }
        for (unsigned j = 0; j < words; ++j) set.state[j][i] = s[j];
        set.fresh[i] = 0;
        if (set.out[i]) std::memcpy(reinterpret_cast<void *>(set.out[i]), s, 8 * set.out_words[i]);
    }
}

struct Engine {
    const char *name;
    unsigned width, lanes;
    const char *needs;
    void (*run4)(LaneSet<4> *, unsigned, uint64_t);
    void (*run8)(LaneSet<8> *, unsigned, uint64_t);
};
const Engine kEngines[] = {
    {"lanes1280_avx2", 1280, 4, "avx2", vak::lib::lanes1280_avx2, nullptr},
    {"lanes1536_avx2", 1536, 4, "avx2", vak::lib::lanes1536_avx2, nullptr},
    {"lanes1280_avx512", 1280, 8, "avx512", nullptr, vak::lib::lanes1280_avx512},
    {"lanes1536_avx512", 1536, 8, "avx512", nullptr, vak::lib::lanes1536_avx512},
};

// A crafted lane set, its blocks and its digest buffers.
template <unsigned N>
struct Crafted {
    LaneSet<N> set{};
    std::vector<uint64_t> blocks, then, out;
};

// case_id picks the crafting: 0 random states, every lane fed forward and
// writing its digest; 1 fresh lanes over garbage rows, squeeze lanes (no
// feed-forward, a zero block, stride 0) beside absorbing ones; 2 lanes that
// turn to their padded blocks after a step, states of all ones and of one
// bit; 3 digests of every length 0 .. 16 words, lanes writing nothing.
template <unsigned N>
Crafted<N> craft(int case_id, unsigned width, unsigned rate_words, uint64_t steps, std::mt19937_64 &rng) {
    Crafted<N> c;
    c.blocks.resize(N * (steps + 1) * rate_words);
    c.then.resize(N * (steps + 1) * rate_words);
    c.out.assign(N * 16, 0);
    for (auto &w : c.blocks) w = rng();
    for (auto &w : c.then) w = rng();
    static const uint64_t zero_block[24] = {};
    for (unsigned i = 0; i < N; ++i) {
        for (unsigned j = 0; j < width / 64; ++j) {
            uint64_t v = rng();
            if (case_id == 2) v = i % 2 ? ~uint64_t{0} : (j == i ? uint64_t{1} << (7 * i) : 0);
            c.set.state[j][i] = v;
        }
        c.set.block[i] = reinterpret_cast<uintptr_t>(&c.blocks[i * (steps + 1) * rate_words]);
        c.set.stride[i] = 8 * rate_words;
        c.set.feed[i] = ~uint64_t{0};
        c.set.out[i] = reinterpret_cast<uintptr_t>(&c.out[16 * i]);
        c.set.out_words[i] = 16;
        switch (case_id) {
        case 1:
            c.set.fresh[i] = i % 2 ? ~uint64_t{0} : 0;
            if (i % 3 == 2) {
                c.set.feed[i] = 0;
                c.set.stride[i] = 0;
                c.set.block[i] = reinterpret_cast<uintptr_t>(zero_block);
            }
            break;
        case 2:
            c.set.turn[i] = 1 + i % 2;
            c.set.then[i] = reinterpret_cast<uintptr_t>(&c.then[i * (steps + 1) * rate_words]);
            break;
        case 3:
            c.set.out_words[i] = (3 * i + case_id) % 17;
            if (i % 4 == 3) c.set.out[i] = c.set.out_words[i] = 0;
            break;
        default: break;
        }
    }
    return c;
}

template <unsigned N>
void check_engine(const Engine &e, void (*run)(LaneSet<N> *, unsigned, uint64_t)) {
    std::mt19937_64 rng(N * 1000 + e.width);
    // Rates of the algorithms of the width, in words.
    const std::vector<unsigned> rates =
        e.width == 1280 ? std::vector<unsigned>{11, 7, 3} : std::vector<unsigned>{15, 11, 7};
    for (int case_id = 0; case_id < 4; ++case_id)
        for (unsigned rate_words : rates)
            for (uint64_t steps : {1u, 2u, 3u}) {
                Crafted<N> got = craft<N>(case_id, e.width, rate_words, steps, rng);
                Crafted<N> want = got;
                // want's pointers into its own buffers.
                for (unsigned i = 0; i < N; ++i) {
                    auto move = [&](uint64_t &p, std::vector<uint64_t> &from, std::vector<uint64_t> &to) {
                        const auto *b = reinterpret_cast<const uint64_t *>(p);
                        if (b >= from.data() && b < from.data() + from.size())
                            p = reinterpret_cast<uintptr_t>(to.data() + (b - from.data()));
                    };
                    move(want.set.block[i], got.blocks, want.blocks);
                    move(want.set.then[i], got.then, want.then);
                    move(want.set.out[i], got.out, want.out);
                }
                expected_run(want.set, e.width, rate_words, steps);
                run(&got.set, rate_words, steps);
                const std::string at = std::string(e.name) + " case " + std::to_string(case_id) + ", rate " +
                                       std::to_string(rate_words) + " words, " + std::to_string(steps) +
                                       " steps";
                for (unsigned i = 0; i < N; ++i) {
                    for (unsigned j = 0; j < e.width / 64; ++j)
                        ASSERT_EQ(got.set.state[j][i], want.set.state[j][i])
                            << at << ": lane " << i << ", word " << j;
                    EXPECT_EQ(got.set.turn[i], want.set.turn[i]) << at << ": lane " << i;
                    EXPECT_EQ(got.set.fresh[i], 0u) << at << ": lane " << i;
                }
                EXPECT_EQ(got.out, want.out) << at << ": the digests";
            }
}

TEST(LaneEngines, MatchThePortableRoundsOnCraftedLaneSets) {
    for (const Engine &e : kEngines) {
        if (!vaktest::processor_runs(e.needs)) {
            std::printf("%s needs %s, which this processor lacks: not run\n", e.name, e.needs);
            continue;
        }
        if (e.run4) check_engine<4>(e, e.run4);
        if (e.run8) check_engine<8>(e, e.run8);
    }
}

// The trampoline runs the rounds on a private stack, which a sanitizer takes
// for a stack switch.
VAK_TEST_LABELS("fast");

// The AVX2 assembler rounds through the trampoline: their contract (rax,
// rcx, r8, r9 and the flags changed, no stack memory), and rows =
// permute(rows) ^ (rows & feed) against the portable rounds, lane by lane,
// with the feed-forward on in some lanes and off in others.
TEST(LaneEngines, AssemblerRoundsKeepTheirContract) {
    if (!vaktest::processor_runs("avx2")) GTEST_SKIP() << "needs AVX2";
    using namespace vaktest::abi;
    const Contract contract = {"lane rounds",
                               bit(VAK_ABI_RAX) | bit(VAK_ABI_RCX) | bit(VAK_ABI_R8) | bit(VAK_ABI_R9), false,
                               16};
    std::mt19937_64 rng(7);
    const struct {
        unsigned width;
        void (*fn)(uint64_t (*)[4], const uint64_t *, uint64_t (*)[4]);
    } rounds[] = {{1280, vak_lanes1280_avx2_permute}, {1536, vak_lanes1536_avx2_permute}};
    for (const auto &r : rounds)
        for (int trial = 0; trial < 4; ++trial) {
            alignas(32) uint64_t rows[24][4], scratch[48][4], feed[4];
            const unsigned words = r.width / 64;
            uint64_t want[4][24];
            for (unsigned i = 0; i < 4; ++i) {
                feed[i] = (trial + i) % 3 ? ~uint64_t{0} : 0;
                for (unsigned j = 0; j < words; ++j)
                    rows[j][i] = want[i][j] = trial == 3 ? ~uint64_t{0} : rng();
                uint64_t in[24];
                std::memcpy(in, want[i], sizeof in);
                permute(r.width, want[i]);
                if (feed[i])
                    for (unsigned j = 0; j < words; ++j) want[i][j] ^= in[j];
            }
            const auto breaches = check_call(reinterpret_cast<const void *>(r.fn),
                                             {arg64(rows), arg64(feed), arg64(scratch)}, contract, rng);
            for (const std::string &b : breaches) ADD_FAILURE() << r.width << "-bit rounds: " << b;
            for (unsigned i = 0; i < 4; ++i)
                for (unsigned j = 0; j < words; ++j)
                    ASSERT_EQ(rows[j][i], want[i][j])
                        << r.width << "-bit rounds, trial " << trial << ": lane " << i << ", word " << j;
        }
}

}  // namespace
