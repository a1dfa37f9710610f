// SPDX-License-Identifier: MIT OR Apache-2.0
// Every library of a width against the portable library of that width, byte
// for byte: permutations for every round count and digests of messages from
// empty to many blocks of every rate.  Libraries that join the build later
// are compared automatically.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "labels.hpp"
#include "library.hpp"
#include "util.hpp"

VAK_TEST_LABELS("fast sanitizer-safe");

namespace vaktest {
namespace {

class Flavours : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        libs_ = libraries_where([](const Library &lib) { return lib.width == GetParam() && lib.runnable(); });
        std::stable_partition(libs_.begin(), libs_.end(), [](const Library *l) { return l->portable(); });
        if (libs_.size() < 2) GTEST_SKIP() << "only one " << GetParam() << "-bit library in this build";
        ASSERT_TRUE(libs_[0]->portable()) << "no portable " << GetParam() << "-bit library to compare with";
    }
    unsigned state_bytes() const { return GetParam() / 8; }

    // Runs f on each library and expects the bytes of the portable one.
    void expect_same(const std::string &what, const std::function<Bytes(const Library &)> &f) const {
        const std::string baseline = hex(f(*libs_[0]));
        for (std::size_t i = 1; i < libs_.size(); ++i)
            ASSERT_EQ(hex(f(*libs_[i])), baseline)
                << what << ": " << libs_[i]->name() << " differs from " << libs_[0]->name();
    }

    std::vector<const Library *> libs_;
};

TEST_P(Flavours, PermutationsAgreeForEveryRoundCount) {
    std::mt19937_64 rng(GetParam());
    std::vector<Bytes> starts = {Bytes(state_bytes(), 0), Bytes(state_bytes(), 0xFF)};
    for (int i = 0; i < 16; ++i) starts.push_back(random_bytes(rng, state_bytes()));

    // Each way of permuting, by name: Permute_Nrounds for 0 .. 13, 100 and
    // 0xFFFFFFFF, and the two fixed-count operations.
    struct Way {
        std::string name;
        std::function<void(const Library &, void *)> run;
    };
    std::vector<Way> ways;
    for (unsigned n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 100u, 0xFFFFFFFFu})
        ways.push_back({"Permute_Nrounds(" + std::to_string(n) + ")",
                        [n](const Library &lib, void *s) { lib.permute_nrounds(s, n); }});
    ways.push_back({"Permute_6rounds", [](const Library &lib, void *s) { lib.permute_6rounds(s); }});
    ways.push_back({"Permute_12rounds", [](const Library &lib, void *s) { lib.permute_12rounds(s); }});

    for (std::size_t s = 0; s < starts.size(); ++s)
        for (const Way &way : ways)
            expect_same(way.name + " from start state " + std::to_string(s), [&](const Library &lib) {
                Bytes st = starts[s];
                way.run(lib, st.data());
                return st;
            });
}

// Bit lengths 0 to 8, one bit either side of every rate, whole runs of
// blocks of every rate plus a few bits, and random lengths.
TEST_P(Flavours, DigestsAgree) {
    std::mt19937_64 rng(GetParam() + 1);
    std::vector<unsigned> rates;
    for (int bits : kDigestSizes) rates.push_back(rate_bytes(GetParam(), bits));
    const unsigned longest_rate = *std::max_element(rates.begin(), rates.end());
    const Bytes message = random_bytes(rng, 64 * longest_rate + 8);

    std::vector<uint64_t> bitlens = {0, 1, 3, 7, 8};
    for (unsigned rate : rates) {
        for (uint64_t bits : {8 * rate - 1, 8 * rate, 8 * rate + 1}) bitlens.push_back(bits);
        for (unsigned blocks : {2u, 3u, 7u, 16u, 33u, 64u})
            bitlens.push_back(uint64_t{blocks} * rate * 8 + rng() % 9);
    }
    for (int i = 0; i < 48; ++i) bitlens.push_back(rng() % (message.size() * 8 + 1));

    for (int hashbitlen : kDigestSizes)
        for (uint64_t len : bitlens)
            expect_same("CryptHash(" + std::to_string(hashbitlen) + ", " + std::to_string(len) + " bits)",
                        [&](const Library &lib) {
                            Bytes digest(static_cast<std::size_t>(hashbitlen) / 8);
                            EXPECT_EQ(lib.crypt_hash(hashbitlen, message.data(), len, digest.data()), 0);
                            return digest;
                        });
}

INSTANTIATE_TEST_SUITE_P(Widths, Flavours, ::testing::Values(1280u, 1536u),
                         [](const auto &info) { return "Width" + std::to_string(info.param); });

}  // namespace
}  // namespace vaktest
