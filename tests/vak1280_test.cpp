// SPDX-License-Identifier: MIT OR Apache-2.0
// The 1280-bit libraries: the whole state after one round on the zero state.
// (Agreement of the flavours with each other: flavours_test.cpp.)
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "known_answers.hpp"
#include "labels.hpp"
#include "library.hpp"
#include "util.hpp"

VAK_TEST_LABELS("fast sanitizer-safe");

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
        {0, 0, 0x12},           // iota
        {0, 1, 0xd86c0},        // E1
        {1, 2, 0x1b0d800},      // rotl(E1, 5)
        {2, 0, 0xd86c0000000},  // rotl(E1, 24)
        {3, 0, 0x48},           // chi's 0x12, rotated by 1 twice
        {3, 1, 0x1b0d80},       // rotl(E1, 1)
        {4, 3, 0x6c3600},       // rotl(E1, 3)
    };
    Bytes want(160, 0);
    for (const Lane &l : nonzero)
        for (unsigned j = 0; j < 8; ++j)
            want[8 * (4 * l.y + l.x) + j] = static_cast<unsigned char>(l.value >> (8 * j));
    // The same state as the published answer's first 16 and last 8 bytes.
    const ZeroStateAnswer &answer = zero_state_answer(1280, 1);
    ASSERT_EQ(hex(want.data(), 16), hex(answer.first16));
    ASSERT_EQ(hex(want.data() + 152, 8), hex(answer.last8));

    Bytes st(160, 0xA5);
    lib().initialize(st.data());
    lib().permute_nrounds(st.data(), 1);
    EXPECT_EQ(hex(st), hex(want));
}

INSTANTIATE_TEST_SUITE_P(Libraries1280, Vak1280, ::testing::ValuesIn(libraries_1280()),
                         [](const auto &info) { return row_name(info.param); });

}  // namespace
}  // namespace vaktest
