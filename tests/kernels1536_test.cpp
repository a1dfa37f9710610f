// SPDX-License-Identifier: MIT OR Apache-2.0
// The 1536-bit kernels vak1536_p12 and vak1536_round, called directly in
// every library that exports them: against the reference model, with
// arbitrary constant vectors, as twelve single rounds, at odd addresses, and
// their read-only data blocks as the shared library lays them out.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "labels.hpp"
#include "library.hpp"
#include "util.hpp"
#include "vak_reference.hpp"

VAK_TEST_LABELS("fast sanitizer-safe");

namespace vaktest {
namespace {

constexpr unsigned kWidth = 1536;
constexpr unsigned kStateBytes = 192;

std::vector<const Library *> kernel_libraries() {
    return libraries_where([](const Library &lib) { return lib.has_kernels_1536(); });
}

// A round-constant vector as the kernels take it: four 64-bit words.
struct alignas(32) Vector {
    uint64_t w[4];
};

Vector rc_vector(unsigned i) { return {{vakref::RC[i], 0, 0, 0}}; }

void xor_lane(Bytes &st, unsigned lane, uint64_t v) {
    for (unsigned j = 0; j < 8; ++j) st[8 * lane + j] ^= static_cast<unsigned char>(v >> (8 * j));
}

class Kernels1536 : public ::testing::TestWithParam<const Library *> {
protected:
    void SetUp() override {
        p12_ = GetParam()->fn<StateFn>("vak1536_p12");
        round_ = GetParam()->fn<Round1536Fn>("vak1536_round");
        ASSERT_NE(p12_, nullptr);
        ASSERT_NE(round_, nullptr);
    }
    Bytes p12(Bytes st) const {
        p12_(st.data());
        return st;
    }
    Bytes round(Bytes st, const Vector &v) const {
        round_(st.data(), v.w);
        return st;
    }
    StateFn p12_ = nullptr;
    Round1536Fn round_ = nullptr;
};

std::vector<Bytes> start_states() {
    std::mt19937_64 rng(0x1536);
    std::vector<Bytes> v = {Bytes(kStateBytes, 0), Bytes(kStateBytes, 0xFF)};
    for (int i = 0; i < 6; ++i) v.push_back(random_bytes(rng, kStateBytes));
    return v;
}

TEST_P(Kernels1536, MatchTheReference) {
    std::mt19937_64 rng(1);
    std::vector<Vector> vectors;
    for (unsigned i = 0; i < 12; ++i) vectors.push_back(rc_vector(i));
    vectors.push_back({{0, 0, 0, 0}});
    vectors.push_back({{~0ull, ~0ull, ~0ull, ~0ull}});
    for (int i = 0; i < 4; ++i) vectors.push_back({{rng(), rng(), rng(), rng()}});

    for (const Bytes &start : start_states()) {
        Bytes want = start;
        vakref::permute(kWidth, want.data(), 12);
        ASSERT_EQ(hex(p12(start)), hex(want)) << "vak1536_p12 from " << hex(start);

        for (const Vector &v : vectors) {
            want = start;
            vakref::permute_with_vector(want.data(), v.w);
            ASSERT_EQ(hex(round(start, v)), hex(want))
                << "vak1536_round with " << hex(reinterpret_cast<const unsigned char *>(v.w), 32) << " from "
                << hex(start);
        }
    }
}

// The vector's upper three words act as a plain XOR into A[0][1..3] ahead of
// the round R(c0); the vector may even lie inside the state, since the whole
// state is read before anything is written.
TEST_P(Kernels1536, VectorIsLaneXorThenRound) {
    std::mt19937_64 rng(2);
    for (int trial = 0; trial < 8; ++trial) {
        const Bytes start = random_bytes(rng, kStateBytes);
        const Vector v = {{rng(), rng(), rng(), rng()}};

        Bytes pre = start;
        for (unsigned k = 1; k < 4; ++k) xor_lane(pre, k, v.w[k]);
        Bytes want = pre;
        vakref::one_round(kWidth, want.data(), v.w[0]);
        EXPECT_EQ(hex(round(start, v)), hex(want));
        EXPECT_EQ(hex(round(pre, {{v.w[0], 0, 0, 0}})), hex(want));

        // Constant vector = the state's own first four lanes: they cancel.
        Bytes aliased = start;
        round_(aliased.data(), aliased.data());
        Bytes cleared = start;
        std::memset(cleared.data(), 0, 32);
        vakref::one_round(kWidth, cleared.data(), 0);
        EXPECT_EQ(hex(aliased), hex(cleared)) << "constant vector inside the state";
    }
}

TEST_P(Kernels1536, TwelveSingleRoundsAreTheTwelveRoundKernel) {
    for (const Bytes &start : start_states()) {
        Bytes st = start;
        for (unsigned i = 0; i < 12; ++i) round_(st.data(), rc_vector(i).w);
        EXPECT_EQ(hex(st), hex(p12(start)));
    }
}

// State and constant vector at addresses that are not multiples of 32 or of
// 8; the bytes around the state stay untouched.
TEST_P(Kernels1536, AnyAddress) {
    constexpr unsigned kMargin = 64;
    std::mt19937_64 rng(3);
    const Bytes start = random_bytes(rng, kStateBytes);
    const Vector v = {{rng(), rng(), rng(), rng()}};
    Bytes want_p12 = start, want_round = start;
    vakref::permute(kWidth, want_p12.data(), 12);
    vakref::permute_with_vector(want_round.data(), v.w);

    for (unsigned offset : {1u, 3u, 8u, 12u, 16u, 24u, 31u, 40u}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        alignas(64) unsigned char buf[kMargin + kStateBytes + 2 * kMargin];
        alignas(64) unsigned char cv_buf[64];
        unsigned char *st = buf + kMargin + offset;
        unsigned char *cv = cv_buf + offset % 32;
        std::memcpy(cv, v.w, 32);

        const auto check = [&](auto kernel, const Bytes &want) {
            std::memset(buf, 0xA5, sizeof buf);
            std::memcpy(st, start.data(), kStateBytes);
            kernel();
            EXPECT_EQ(hex(st, kStateBytes), hex(want));
            for (const unsigned char *p = buf; p < st; ++p) ASSERT_EQ(*p, 0xA5) << "before the state";
            for (const unsigned char *p = st + kStateBytes; p < buf + sizeof buf; ++p)
                ASSERT_EQ(*p, 0xA5) << "after the state";
        };
        check([&] { p12_(st); }, want_p12);
        check([&] { round_(st, cv); }, want_round);
    }
}

// Each kernel's data block: a local glob_data on a 32-byte boundary starting
// with its own G$rotr8mask; the 12-round kernel's block continues with
// G$RC11 .. G$RC0, 32 bytes each, G$RCi = {RC[i], 0, 0, 0}.  Addresses come
// from the symbol table, contents from the loaded library.
TEST_P(Kernels1536, DataBlocksInTheLibrary) {
    const Library &lib = *GetParam();
    std::multimap<std::string, uint64_t> symbols;
    std::stringstream nm(run_command("nm '" + std::string(lib.info->path) + "'"));
    for (std::string line; std::getline(nm, line);) {
        std::stringstream ss(line);
        std::string addr, type, name;
        ss >> addr >> type >> name;
        if (name == "glob_data" || name.starts_with("G$")) {
            EXPECT_EQ(type, "r") << name << " is not a local read-only symbol";
            symbols.emplace(name, std::stoull(addr, nullptr, 16));
        }
    }
    Dl_info dl{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(p12_), &dl), 0);
    const auto *base = static_cast<const unsigned char *>(dl.dli_fbase);

    // One block per kernel, each opening with its mask.
    ASSERT_EQ(symbols.count("glob_data"), 2u);
    ASSERT_EQ(symbols.count("G$rotr8mask"), 2u);
    const unsigned char mask_row[16] = {1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8};
    std::vector<uint64_t> blocks, masks;
    for (auto [it, end] = symbols.equal_range("glob_data"); it != end; ++it) blocks.push_back(it->second);
    for (auto [it, end] = symbols.equal_range("G$rotr8mask"); it != end; ++it) masks.push_back(it->second);
    std::sort(blocks.begin(), blocks.end());
    std::sort(masks.begin(), masks.end());
    EXPECT_EQ(blocks, masks) << "G$rotr8mask is not first in its block";
    for (uint64_t b : blocks) {
        EXPECT_EQ(b % 32, 0u) << "glob_data at " << std::hex << b;
        for (unsigned half = 0; half < 2; ++half)
            EXPECT_EQ(hex(base + b + 16 * half, 16), hex(mask_row, 16)) << "mask at " << std::hex << b;
    }

    // The constant vectors follow one of the masks, last round first.
    ASSERT_EQ(symbols.count("G$RC11"), 1u);
    const uint64_t rc11 = symbols.find("G$RC11")->second;
    EXPECT_TRUE(std::find(blocks.begin(), blocks.end(), rc11 - 32) != blocks.end())
        << "G$RC11 does not follow a mask";
    for (unsigned i = 0; i < 12; ++i) {
        const std::string name = "G$RC" + std::to_string(i);
        ASSERT_EQ(symbols.count(name), 1u) << name;
        const uint64_t addr = symbols.find(name)->second;
        EXPECT_EQ(addr, rc11 + 32 * (11 - i)) << name;
        uint64_t words[4];
        std::memcpy(words, base + addr, 32);
        EXPECT_EQ(words[0], vakref::RC[i]) << name;
        EXPECT_EQ(words[1] | words[2] | words[3], 0u) << name;
    }
    EXPECT_EQ(symbols.size(), 2u + 2u + 12u) << "unexpected G$ symbols";
}

INSTANTIATE_TEST_SUITE_P(Kernels, Kernels1536, ::testing::ValuesIn(kernel_libraries()),
                         [](const auto &info) { return row_name(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Kernels1536);

}  // namespace
}  // namespace vaktest
