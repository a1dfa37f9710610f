// SPDX-License-Identifier: MIT OR Apache-2.0
// The 1536-bit libraries beyond the shared contract tests: the one-round
// example on the zero state, lane by lane.  (Agreement of the flavours with
// each other: flavours_test.cpp.)
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "known_answers.hpp"
#include "labels.hpp"
#include "library.hpp"
#include "util.hpp"

VAK_TEST_LABELS("fast sanitizer-safe");

namespace vaktest {
namespace {

constexpr unsigned kWidth = 1536;
constexpr unsigned kStateBytes = 192;

std::vector<const Library *> libraries_1536() {
    return libraries_where([](const Library &lib) { return lib.width == kWidth; });
}

uint64_t lane(const Bytes &st, unsigned y, unsigned x) {
    uint64_t w = 0;
    for (unsigned j = 0; j < 8; ++j) w |= uint64_t{st[8 * (8 * y + x) + j]} << (8 * j);
    return w;
}

// One round R(c) on the all-zero state.  chi leaves c in A[0][0] and A[1][0];
// rho moves the second to A[1][3] rotated by 3; theta spreads E[1] (from P[0])
// and E[4] (from P[3]) over their columns; the last rho moves planes 1 and 2.
// Exactly these eight lanes are non-zero.
struct Lane {
    unsigned y, x;
    uint64_t value;
};

std::vector<Lane> one_round_lanes(uint64_t c) {
    const auto theta_e = [](uint64_t p) { return std::rotl(p, 20) ^ std::rotl(p, 56); };
    const uint64_t moved = std::rotl(c, 3);
    const uint64_t e1 = theta_e(c), e4 = theta_e(moved);
    return {{0, 0, c},
            {0, 1, e1},
            {0, 4, e4},
            {1, 4, std::rotl(e1, 3)},
            {1, 6, std::rotl(moved, 3)},
            {1, 7, std::rotl(e4, 3)},
            {2, 1, e4},
            {2, 6, e1}};
}

class Vak1536OneRound : public LibraryTest {};

// Through the state interface a single round is the last one, R(0x12); a
// library with the one-round kernel also runs R(0x58), the first round.
TEST_P(Vak1536OneRound, ZeroStateGivesEightLanes) {
    const Library &lib = *GetParam();
    struct Way {
        std::string name;
        uint64_t c;
        std::function<void(void *)> run;
    };
    std::vector<Way> ways = {{"Permute_Nrounds(1)", 0x12, [&](void *s) { lib.permute_nrounds(s, 1); }}};
    if (auto round = lib.fn<Round1536Fn>("vak1536_round")) {
        ways.push_back({"vak1536_round(0x58, 0, 0, 0)", 0x58, [round](void *s) {
                            alignas(32) const uint64_t cv[4] = {0x58, 0, 0, 0};
                            round(s, cv);
                        }});
    }
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        Bytes st(kStateBytes, 0);
        way.run(st.data());

        uint64_t expected[3][8] = {};
        for (const Lane &l : one_round_lanes(way.c)) expected[l.y][l.x] = l.value;
        for (unsigned y = 0; y < 3; ++y)
            for (unsigned x = 0; x < 8; ++x)
                EXPECT_EQ(lane(st, y, x), expected[y][x]) << "A[" << y << "][" << x << "]";

        for (const OneRoundAnswer &a : one_round_answers())
            if (a.width == kWidth && a.constant == way.c)
                EXPECT_EQ(hex(st.data() + a.offset, a.bytes.size()), hex(a.bytes)) << "offset " << a.offset;
    }
}

INSTANTIATE_TEST_SUITE_P(Width1536, Vak1536OneRound, ::testing::ValuesIn(libraries_1536()),
                         [](const auto &info) { return row_name(info.param); });

}  // namespace
}  // namespace vaktest
