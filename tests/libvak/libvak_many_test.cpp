// SPDX-License-Identifier: MIT OR Apache-2.0
// vak_hash_many and vak_hash_many_bits on every code path (8 AVX-512 lanes,
// 4 AVX2 lanes, one at a time), every algorithm: batches of mixed lengths
// against the reference model, counts that are not multiples of the lane
// width, lanes refilled and handed back to the one-message path, messages at
// odd addresses and digests written exactly in place.  Also the lane-sliced
// rounds on one message (the uint64_t word) against the reference model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "util.hpp"
#include "vak/hash.h"
#include "libvak/many/rounds1280.hpp"
#include "libvak/many/rounds1536.hpp"
#include "vak_reference.hpp"

namespace vaktest {
namespace {

constexpr vak_algorithm kAlgorithms[] = {VAK1280_512, VAK1280_768, VAK1280_1024,
                                         VAK1536_512, VAK1536_768, VAK1536_1024};

unsigned width_of(vak_algorithm alg) { return alg <= VAK1280_1024 ? 1280 : 1536; }

// A code path and what it must give: the lanes side by side and the
// processor feature it needs ("" for none).
struct Path {
    const char *name;
    size_t lanes;
    const char *needs;
};
constexpr Path kPaths[] = {{"avx512", 8, "avx512"}, {"avx2", 4, "avx2"}, {"kernel", 4, "avx2"},
                           {"kernel-absorb", 4, "avx2"}, {"plain", 1, ""}};

void PrintTo(const Path &p, std::ostream *os) { *os << p.name; }

bool processor_has(const std::string &feature) {
#if defined(__x86_64__)
    if (feature == "avx512") return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    if (feature == "avx2") return __builtin_cpu_supports("avx2");
#endif
    return feature.empty();
}

// The reference digest of nbits bits at m.
Bytes reference(vak_algorithm alg, const unsigned char *m, uint64_t nbits) {
    Bytes out(vak_digest_size(alg));
    EXPECT_EQ(vakref::crypt_hash(width_of(alg), static_cast<int>(8 * out.size()), m, nbits, out.data()), 0);
    return out;
}

// A batch: the messages packed in one buffer at an odd offset, so most start
// at odd addresses; lengths in bits.
struct Batch {
    Bytes buffer;
    std::vector<const void *> messages;
    std::vector<uint64_t> nbits;
    std::vector<size_t> nbytes;  // whole bytes of each (bits rounded up)

    Batch(std::mt19937_64 &rng, const std::vector<uint64_t> &bits) : nbits(bits) {
        size_t total = 1;
        for (uint64_t n : bits) total += (n + 7) / 8;
        buffer = random_bytes(rng, total);
        size_t at = 1;
        for (uint64_t n : bits) {
            messages.push_back(n == 0 && rng() % 2 ? nullptr : buffer.data() + at);
            nbytes.push_back((n + 7) / 8);
            at += (n + 7) / 8;
        }
    }
    size_t count() const { return nbits.size(); }
};

// Guard bytes around the digests: only the count * outlen bytes between them
// may change.
constexpr size_t kGuard = 64;
constexpr unsigned char kFill = 0xA5;

class LibvakMany : public ::testing::TestWithParam<std::tuple<Path, vak_algorithm>> {
protected:
    void SetUp() override {
        const Path &p = path();
        if (!processor_has(p.needs))
            GTEST_SKIP() << "this processor lacks " << p.needs << ", which the " << p.name
                         << " path needs";
        ASSERT_EQ(vak_select_implementation(p.name), VAK_OK);
    }
    void TearDown() override { EXPECT_EQ(vak_select_implementation("auto"), VAK_OK); }
    const Path &path() const { return std::get<0>(GetParam()); }
    vak_algorithm alg() const { return std::get<1>(GetParam()); }
    uint64_t rate_bits() const { return 8 * uint64_t{vak_block_size(alg())}; }

    // Hashes the batch both ways (bits; whole bytes when every length is)
    // and compares each digest with the reference model's.
    void check(const Batch &b, const std::string &what) {
        const size_t d = vak_digest_size(alg());
        Bytes out(b.count() * d + 2 * kGuard, kFill);
        ASSERT_EQ(vak_hash_many_bits(alg(), b.count(), b.messages.data(), b.nbits.data(),
                                     out.data() + kGuard, d),
                  VAK_OK)
            << what;
        const bool whole_bytes =
            std::all_of(b.nbits.begin(), b.nbits.end(), [](uint64_t n) { return n % 8 == 0; });
        Bytes out_bytes(out.size(), kFill);
        if (whole_bytes)
            ASSERT_EQ(vak_hash_many(alg(), b.count(), b.messages.data(), b.nbytes.data(),
                                    out_bytes.data() + kGuard, d),
                      VAK_OK)
                << what;
        for (size_t i = 0; i < b.count(); ++i) {
            const Bytes want = reference(alg(), static_cast<const unsigned char *>(b.messages[i]), b.nbits[i]);
            EXPECT_EQ(hex(out.data() + kGuard + i * d, d), hex(want))
                << what << ": message " << i << ", " << b.nbits[i] << " bits";
            if (whole_bytes)
                EXPECT_EQ(hex(out_bytes.data() + kGuard + i * d, d), hex(want))
                    << what << ": message " << i << ", " << b.nbytes[i] << " bytes";
        }
        for (const Bytes *o : {&out, &out_bytes}) {
            EXPECT_EQ(std::count(o->begin(), o->begin() + kGuard, kFill), static_cast<long>(kGuard)) << what;
            EXPECT_EQ(std::count(o->end() - kGuard, o->end(), kFill), static_cast<long>(kGuard)) << what;
        }
    }
};

TEST_P(LibvakMany, LanesOfThePath) { EXPECT_EQ(vak_hash_many_lanes(alg()), path().lanes); }

// Every length that moves the padding (0, 1 bit, rate - 4 .. rate + 8 bits,
// several blocks) in one batch, at counts around the lane widths, the
// lengths dealt out in another order for each count.
TEST_P(LibvakMany, MixedLengthsMatchTheReference) {
    std::mt19937_64 rng(2100 + alg());
    const uint64_t r = rate_bits();
    const std::vector<uint64_t> lengths = {0, 1, 7, 8, r - 4, r - 3, r - 2, r - 1, r, r + 1, r + 8,
                                           2 * r - 1, 3 * r + 5, 5 * r, 9 * r + 17, 4096 * 8};
    for (size_t count : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 33}) {
        std::vector<uint64_t> bits;
        for (size_t i = 0; i < count; ++i) bits.push_back(lengths[rng() % lengths.size()]);
        check(Batch(rng, bits), std::to_string(count) + " messages");
    }
}

// Long and short messages mixed, so that lanes are refilled while others
// run on, and a lone long message is left when the rest are done.
TEST_P(LibvakMany, LanesRefilledAndHandedBack) {
    std::mt19937_64 rng(2200 + alg());
    const uint64_t r = rate_bits();
    // Two padded blocks (the padding bits end in the second at another
    // place each time), then every whole-byte tail, longest first, alone
    // and after a block: each lane's padded blocks are built again where
    // longer ones were.
    std::vector<uint64_t> tails;
    for (uint64_t left : {1, 2, 3})
        for (int i = 0; i < 8; ++i) tails.push_back(r - left);
    for (uint64_t k = r / 8; k-- > 0;) {
        tails.push_back(8 * k);
        tails.push_back(r + 8 * k + 3);
    }
    const std::vector<std::pair<std::string, std::vector<uint64_t>>> batches = {
        {"two padded blocks, then every tail length", tails},
        // A long message entering a lane after the others have finished.
        {"eight short, one long", {8, 8, 8, 8, 8, 8, 8, 8, 40 * r + 3}},
        {"one long first", {60 * r, 0, 8, r, 2 * r, 16, r - 1, 24, 3 * r, 8, 8, r + 1}},
        {"two long among short", {8, 30 * r + 1, 8, 8, 8, 8, 25 * r, 8, 8, 8, 8, 8, 8, 8}},
        {"random, up to 40 blocks", {}},
    };
    for (auto [what, bits] : batches) {
        if (bits.empty())
            for (int i = 0; i < 41; ++i) bits.push_back(rng() % (40 * r));
        check(Batch(rng, bits), what);
    }
}

// Every length below a block, in bits, then in whole bytes: most take one
// step (their blocks put together in registers, a lane width at a time),
// and those whose padding crosses a word or the block go through the lanes
// between them.
TEST_P(LibvakMany, EveryLengthBelowABlock) {
    std::mt19937_64 rng(2400 + alg());
    std::vector<uint64_t> bits(rate_bits()), bytes;
    std::iota(bits.begin(), bits.end(), 0);
    for (uint64_t n = 0; n < rate_bits(); n += 8) bytes.push_back(n);
    check(Batch(rng, bits), "every bit length below a block");
    check(Batch(rng, bytes), "every byte length below a block");
}

// A message and a digest buffer at every offset from an aligned address.
TEST_P(LibvakMany, OddAddresses) {
    std::mt19937_64 rng(2300 + alg());
    const size_t d = vak_digest_size(alg());
    const Bytes data = random_bytes(rng, 4 * vak_block_size(alg()) + 64);
    for (size_t offset = 0; offset < 8; ++offset) {
        std::vector<const void *> msgs;
        std::vector<size_t> lens;
        for (size_t i = 0; i < 11; ++i) {
            msgs.push_back(data.data() + offset + i);
            lens.push_back(3 * vak_block_size(alg()) + i);
        }
        alignas(64) unsigned char out[11 * VAK_MAX_DIGEST_BYTES + 16];
        ASSERT_EQ(vak_hash_many(alg(), msgs.size(), msgs.data(), lens.data(), out + offset, d), VAK_OK);
        for (size_t i = 0; i < msgs.size(); ++i)
            EXPECT_EQ(hex(out + offset + i * d, d),
                      hex(reference(alg(), data.data() + offset + i, 8 * uint64_t{lens[i]})))
                << "offset " << offset << ", message " << i;
    }
}

std::string path_and_algorithm(const ::testing::TestParamInfo<std::tuple<Path, vak_algorithm>> &info) {
    std::string n = std::string(std::get<0>(info.param).name) + "_" + vak_algorithm_name(std::get<1>(info.param));
    for (char &c : n)
        if (c == '-') c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(, LibvakMany, ::testing::Combine(::testing::ValuesIn(kPaths), ::testing::ValuesIn(kAlgorithms)),
                         path_and_algorithm);

// The lane-sliced rounds with one message per word are the permutation.
TEST(LibvakLaneRounds, OneMessagePerWordIsThePermutation) {
    std::mt19937_64 rng(2400);
    for (unsigned width : {1280u, 1536u}) {
        Bytes state = random_bytes(rng, width / 8);
        Bytes want = state;
        vakref::permute(width, want.data(), 12);
        uint64_t words[24];
        std::memcpy(words, state.data(), width / 8);
        if (width == 1280)
            vak::lanes1280::permute12<vak::lanes::ScalarWord>(reinterpret_cast<uint64_t(&)[20]>(words));
        else
            vak::lanes1536::permute12<vak::lanes::ScalarWord>(reinterpret_cast<uint64_t(&)[24]>(words));
        std::memcpy(state.data(), words, width / 8);
        EXPECT_EQ(hex(state), hex(want)) << width;
    }
}

}  // namespace
}  // namespace vaktest
