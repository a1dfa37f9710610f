// The 1280-bit libraries: the whole state after one round on the zero state,
// and every 1280-bit library against every other one, through the state
// interface and through CryptHash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "library.hpp"
#include "util.hpp"

namespace vaktest {
namespace {

std::vector<const Library *> libraries_1280() {
    return libraries_where([](const Library &lib) { return lib.width == 1280; });
}

class Vak1280 : public LibraryTest {};

// One round (RC[11] = 0x12) on the zero state leaves exactly seven non-zero
// lanes.  E1 = rotl(0x36, 5) ^ rotl(0x36, 14) = 0xd86c0 is the theta value at
// x = 1; every lane below is written out as a number, not recomputed.
TEST_P(Vak1280, OneRoundOnTheZeroStateGivesTheWholeWorkedState) {
    struct Lane {
        unsigned y, x;
        uint64_t value;
    };
    const Lane nonzero[] = {
        {0, 0, 0x12},            // iota
        {0, 1, 0xd86c0},         // E1
        {1, 2, 0x1b0d800},       // rotl(E1, 5)
        {2, 0, 0xd86c0000000},   // rotl(E1, 24)
        {3, 0, 0x48},            // chi's 0x12, rotated by 1 twice
        {3, 1, 0x1b0d80},        // rotl(E1, 1)
        {4, 3, 0x6c3600},        // rotl(E1, 3)
    };
    Bytes want(160, 0);
    for (const Lane &l : nonzero)
        for (unsigned j = 0; j < 8; ++j)
            want[8 * (4 * l.y + l.x) + j] = static_cast<unsigned char>(l.value >> (8 * j));
    // The same state as its first 16 and last 8 bytes.
    ASSERT_EQ(hex(want.data(), 16), hex(unhex("12 00 00 00 00 00 00 00 c0 86 0d 00 00 00 00 00")));
    ASSERT_EQ(hex(want.data() + 152, 8), hex(unhex("00 36 6c 00 00 00 00 00")));

    Bytes st(160, 0xA5);
    lib().initialize(st.data());
    lib().permute_nrounds(st.data(), 1);
    EXPECT_EQ(hex(st), hex(want));
}

INSTANTIATE_TEST_SUITE_P(Libraries1280, Vak1280, ::testing::ValuesIn(libraries_1280()),
                         [](const auto &info) { return row_name(info.param); });

// Every 1280-bit library must match the portable one byte for byte (libs[0]
// after the stable partition).  Libraries that join the build later are
// compared automatically.
class Vak1280Flavours : public ::testing::Test {
protected:
    void SetUp() override {
        for (const Library *l : runnable_libraries())
            if (l->width == 1280) libs.push_back(l);
        std::stable_partition(libs.begin(), libs.end(), [](const Library *l) { return l->portable(); });
        if (libs.size() < 2) GTEST_SKIP() << "only one 1280-bit library in this build";
    }
    std::vector<const Library *> libs;
};

TEST_F(Vak1280Flavours, PermutationsAgreeForEveryRoundCount) {
    std::mt19937_64 rng(1280);
    std::vector<Bytes> starts = {Bytes(160, 0), Bytes(160, 0xFF)};
    for (int i = 0; i < 8; ++i) starts.push_back(random_bytes(rng, 160));

    // Each way of permuting, by name: Permute_Nrounds for 0 .. 13 and
    // 0xFFFFFFFF, and the two fixed-count operations.
    struct Way {
        std::string name;
        unsigned nrounds;  // ignored for the fixed-count operations
        StateFn Library::*fixed;
    };
    std::vector<Way> ways;
    for (unsigned n = 0; n <= 13; ++n) ways.push_back({"Nrounds " + std::to_string(n), n, nullptr});
    ways.push_back({"Nrounds 0xFFFFFFFF", 0xFFFFFFFFu, nullptr});
    ways.push_back({"Permute_6rounds", 0, &Library::permute_6rounds});
    ways.push_back({"Permute_12rounds", 0, &Library::permute_12rounds});

    for (std::size_t s = 0; s < starts.size(); ++s) {
        for (const Way &way : ways) {
            auto run = [&](const Library *lib) {
                Bytes st = starts[s];
                if (way.fixed != nullptr)
                    (lib->*way.fixed)(st.data());
                else
                    lib->permute_nrounds(st.data(), way.nrounds);
                return hex(st);
            };
            const std::string baseline = run(libs[0]);
            for (std::size_t k = 1; k < libs.size(); ++k)
                ASSERT_EQ(run(libs[k]), baseline)
                    << libs[k]->name() << " vs " << libs[0]->name() << ", " << way.name
                    << ", start state " << s;
        }
    }
}

// Messages from empty to many blocks of every rate, including bit lengths
// that are not whole bytes, give the same digest in every library.
TEST_F(Vak1280Flavours, DigestsAgree) {
    std::mt19937_64 rng(88);
    const Bytes message = random_bytes(rng, 64 * 88 + 8);
    std::vector<uint64_t> bitlens = {0, 1, 3, 7, 8, 191, 192, 193, 447, 448, 703, 704, 705};
    for (unsigned blocks : {2u, 3u, 7u, 16u, 33u, 64u})
        for (unsigned rate : {24u, 56u, 88u}) bitlens.push_back(uint64_t{blocks} * rate * 8 + rng() % 9);
    for (int i = 0; i < 20; ++i) bitlens.push_back(rng() % (message.size() * 8 + 1));

    for (int bits : kDigestSizes) {
        for (uint64_t len : bitlens) {
            auto run = [&](const Library *lib) {
                Bytes out(static_cast<std::size_t>(bits) / 8);
                EXPECT_EQ(lib->crypt_hash(bits, message.data(), len, out.data()), 0);
                return hex(out);
            };
            const std::string baseline = run(libs[0]);
            for (std::size_t k = 1; k < libs.size(); ++k)
                ASSERT_EQ(run(libs[k]), baseline)
                    << libs[k]->name() << " vs " << libs[0]->name() << ", hashbitlen " << bits
                    << ", databitlen " << len;
        }
    }
}

}  // namespace
}  // namespace vaktest
