// SPDX-License-Identifier: MIT OR Apache-2.0
// Seeded random differential test: every library against the reference model
// on thousands of generated cases (hashes of every digest size across block
// boundaries, long messages, digests written over their message, random
// sequences of state operations at odd and page-edge state addresses, every
// round count and every kernel the library exports).
//
// The seed is fixed so a failure repeats; VAK_DIFFERENTIAL_SEED overrides it.
// VAK_TEST_SCALE (default 1) scales the number of cases, e.g. 0.02 under
// valgrind.  With VAK_FIGURES_DIR set, each library's case count is appended
// to <dir>/differential.txt for the CI summary.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "assurance/common/differential.hpp"
#include "labels.hpp"
#include "library.hpp"
#include "util.hpp"

VAK_TEST_LABELS("fast sanitizer-safe");

namespace vaktest {
namespace {

unsigned scaled(unsigned n) {
    const double v = n * test_scale();
    return v < 1 ? 1u : static_cast<unsigned>(v);
}

uint64_t seed_for(const Library *lib, uint64_t salt) {
    const char *s = std::getenv("VAK_DIFFERENTIAL_SEED");
    // Libraries of one width see the same cases.
    return (s != nullptr ? std::strtoull(s, nullptr, 0) : 0x5eed) * 1000003u + lib->width * 7u + salt;
}

class Differential : public LibraryTest {
protected:
    void TearDown() override { record(); }

    unsigned rate(int hashbitlen) const { return rate_bytes(lib().width, hashbitlen); }

    // A group holding this library alone.
    std::unique_ptr<vakdiff::Group> group(unsigned misalign = 0) const {
        return std::make_unique<vakdiff::Group>(lib().width, std::vector<const Library *>{GetParam()},
                                                vakdiff::Placement{misalign});
    }

    void hash_case(vakdiff::Group &g, std::mt19937_64 &rng, int hashbitlen, uint64_t bits,
                   long overlap = -1) {
        const Bytes msg = random_bytes(rng, static_cast<std::size_t>((bits + 7) / 8));
        const std::string e = g.hash(hashbitlen, msg.data(), bits, overlap);
        ASSERT_EQ(e, "");
        ++cases_;
    }

    void record() {
        const char *dir = std::getenv("VAK_FIGURES_DIR");
        // For the CI summary: cases that matched, from tests that passed.
        if (dir == nullptr || cases_ == 0 || HasFailure()) return;
        if (FILE *f = std::fopen((std::string(dir) + "/differential.txt").c_str(), "a")) {
            std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            std::fprintf(f, "%s %s %llu\n", lib().info->name, test.substr(0, test.find('/')).c_str(),
                         static_cast<unsigned long long>(cases_));
            std::fclose(f);
        }
    }

    uint64_t cases_ = 0;
};

// Bit lengths on both sides of every block boundary up to four blocks, plus
// random lengths up to eight blocks; every fourth case writes the digest into
// the message's buffer, before, over or after the message.
TEST_P(Differential, HashesAcrossBlockBoundaries) {
    std::mt19937_64 rng(seed_for(GetParam(), 1));
    auto g = group();
    for (int hashbitlen : kDigestSizes) {
        const uint64_t rate_bits = 8u * rate(hashbitlen);
        for (uint64_t m = 0; m <= 4; ++m)
            for (int delta = -20; delta <= 20; ++delta) {
                if (static_cast<int64_t>(m * rate_bits) + delta < 0) continue;
                hash_case(*g, rng, hashbitlen, m * rate_bits + delta);
            }
        for (unsigned i = 0; i < scaled(1500); ++i) {
            const uint64_t bits = rng() % (8 * rate_bits + 1);
            hash_case(*g, rng, hashbitlen, bits, i % 4 == 0 ? static_cast<long>(rng() % 4096) : -1);
        }
    }
    for (int refused : {0, -8, 8, 511, 513, 1023, 1025, 1536, 2048})
        hash_case(*g, rng, refused, rng() % 2000);
}

// Messages of tens to hundreds of kilobytes with odd bit counts; the library
// with absorb kernels takes their whole blocks in one kernel call.
TEST_P(Differential, LongMessages) {
    std::mt19937_64 rng(seed_for(GetParam(), 2));
    auto g = group();
    for (int hashbitlen : kDigestSizes) {
        hash_case(*g, rng, hashbitlen, 8ull * scaled(1u << 16));
        hash_case(*g, rng, hashbitlen, 8ull * scaled(150000) + rng() % 8);
        hash_case(*g, rng, hashbitlen, 8ull * rate(hashbitlen) * scaled(1000) + 7);
    }
}

// Random sequences of state operations (offsets and lengths anywhere, a
// quarter of them reaching the last state byte), with kernel calls, from
// random states at every misalignment and at the page edge.
TEST_P(Differential, RandomOperationSequences) {
    std::mt19937_64 rng(seed_for(GetParam(), 3));
    std::vector<std::unique_ptr<vakdiff::Group>> groups;
    for (unsigned misalign = 0; misalign < 32; ++misalign) groups.push_back(group(misalign));
    Bytes data(vakdiff::kMaxAbsorbBlocks * 88 + 192);
    for (unsigned seq = 0; seq < scaled(1000); ++seq) {
        vakdiff::Group &g = *groups[seq % 32];
        const Bytes start = random_bytes(rng, g.state_bytes());
        g.set_states(start.data());
        const unsigned length = 1 + rng() % 40;
        for (unsigned i = 0; i < length; ++i) {
            const uint64_t v[4] = {rng(), rng(), rng(), rng()};
            const vakdiff::Op op =
                vakdiff::make_op(lib().width, rng() % 64, rng() % 65536, rng() % 65536, rng() % 256, v);
            data = random_bytes(rng, data.size());
            const std::string e = g.apply(op, data.data());
            ASSERT_EQ(e, "") << "sequence " << seq << ", operation " << i;
            ++cases_;
        }
    }
}

// Each round count (0 .. 13 and counts with high bits), each single-round
// kernel, both fixed-round kernels and each absorb rate with 0 .. 6 blocks,
// on random states.
TEST_P(Differential, EveryRoundCountAndKernelInput) {
    std::mt19937_64 rng(seed_for(GetParam(), 4));
    auto g = group(5);
    const uint64_t none[4] = {};
    std::vector<vakdiff::Op> ops;
    for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 100u, 0x7FFFFFFFu,
                       0x80000000u, 0xFFFFFFFFu}) {
        vakdiff::Op op;
        op.kind = vakdiff::OpKind::PermuteNrounds;
        op.rounds = n;
        ops.push_back(op);
    }
    for (auto kind : {vakdiff::OpKind::Permute6, vakdiff::OpKind::Permute12}) {
        vakdiff::Op op;
        op.kind = kind;
        ops.push_back(op);
    }
    if (lib().width == 1280) {
        for (uint32_t k = 1; k <= 12; ++k) ops.push_back(vakdiff::make_op(1280, 10, k - 1, 0, 0, none));
        for (uint32_t a : {0u, 1u}) ops.push_back(vakdiff::make_op(1280, 11, a, 0, 0, none));
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t count = 0; count <= vakdiff::kMaxAbsorbBlocks; ++count)
                ops.push_back(vakdiff::make_op(1280, 12, r, count, 0, none));
    } else {
        ops.push_back(vakdiff::make_op(1536, 10, 0, 0, 0, none));
        for (int i = 0; i < 8; ++i) {
            const uint64_t v[4] = {vakref::RC[rng() % 12], i & 1 ? rng() : 0, i & 2 ? rng() : 0,
                                   i & 4 ? rng() : 0};
            ops.push_back(vakdiff::make_op(1536, 11, 0, 0, 0, v));
        }
    }
    Bytes data(vakdiff::kMaxAbsorbBlocks * 88);
    for (unsigned trial = 0; trial < scaled(20); ++trial)
        for (const auto &op : ops) {
            const Bytes start =
                trial == 0 ? Bytes(g->state_bytes(), 0xFF) : random_bytes(rng, g->state_bytes());
            g->set_states(start.data());
            data = random_bytes(rng, data.size());
            const std::string e = g->apply(op, data.data());
            ASSERT_EQ(e, "") << "trial " << trial;
            ++cases_;
        }
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, Differential, ::testing::ValuesIn(all_libraries()),
                         [](const auto &info) { return row_name(info.param); });

}  // namespace
}  // namespace vaktest
