// SPDX-License-Identifier: MIT OR Apache-2.0
// Checks the plain model in tests/reference against the hash's known answers
// and hand-worked examples, so that it can serve as the oracle for the libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "known_answers.hpp"
#include "labels.hpp"
#include "vak_reference.hpp"

// Checks the reference model from the inside out: single rounds, then the permutation, the
// byte-wise state calls, and finally padding and the full hash. Expected values come from the
// known-answer tables, from lanes worked out by hand, or from rebuilding a result out of smaller
// calls that other tests here cover. Inputs come from a fixed generator, so a failure repeats
// exactly. Buffers are often prefilled or oversized so that a write outside the intended range
// shows up as a changed byte.
VAK_TEST_LABELS("fast sanitizer-safe");

namespace {

using Bytes = std::vector<uint8_t>;

Bytes zero_state(unsigned width) { return Bytes(vakref::state_bytes(width), 0); }

// Deterministic, non-trivial bytes.
Bytes pattern(size_t n, unsigned seed) {
    Bytes b(n);
    // An all-zero x would stay zero through the shifts and XORs below. The multiplier is odd, so x
    // starts at zero only if seed + 1 wraps to 0; seed 0 is fine.
    uint32_t x = 0x9e3779b9u * (seed + 1);
    for (auto &v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The same seed yields the same sequence whatever n is, so a shorter pattern is a prefix
        // of a longer one.
        v = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

uint64_t lane(const Bytes &st, unsigned lanes_per_plane, unsigned y, unsigned x) {
    uint64_t w = 0;
    // Reads the lane straight from the bytes, least significant first, so lane checks do not
    // depend on the model's own decode.
    for (unsigned j = 0; j < 8; ++j) w |= uint64_t{st[8 * (lanes_per_plane * y + x) + j]} << (8 * j);
    return w;
}

void set_lane(Bytes &st, unsigned lanes_per_plane, unsigned y, unsigned x, uint64_t w) {
    for (unsigned j = 0; j < 8; ++j)
        st[8 * (lanes_per_plane * y + x) + j] = static_cast<uint8_t>(w >> (8 * j));
}

// No bounds check: from + n must not exceed b.size().
Bytes slice(const Bytes &b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

// ---------------------------------------------------------------------------
// Permutation

TEST(ReferencePermutation, ZeroStateKnownAnswers) {
    for (const vaktest::ZeroStateAnswer &c : vaktest::zero_state_answers()) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << ", " << c.rounds << " rounds");
        Bytes st = zero_state(c.width);
        vakref::permute(c.width, st.data(), c.rounds);
        // The tables hold just the two ends of the state, so the bytes between them are not
        // compared here.
        EXPECT_EQ(slice(st, 0, 16), c.first16);
        EXPECT_EQ(slice(st, st.size() - 8, 8), c.last8);
    }
}

// One round with 0x12 (the one-round call) on the zero 1280-bit state.
TEST(ReferencePermutation, OneRound1280WorkedExample) {
    Bytes st = zero_state(1280);
    // A single round uses the last constant, RC[11] = 0x12.
    vakref::permute(1280, st.data(), 1);

    // After iota and chi, 0x12 sits in A[0][0] and A[3][0]. The first rho turns the latter into
    // 0x24, so column 0 has parity 0x12 ^ 0x24 = 0x36, and theta adds e1 to column 1 of each
    // plane.
    const uint64_t e1 = std::rotl(uint64_t{0x36}, 5) ^ std::rotl(uint64_t{0x36}, 14);
    uint64_t expected[5][4] = {};
    expected[0][0] = 0x12;
    expected[0][1] = e1;
    // The second rho scatters the e1 copies by plane: plane 1 moves x = 1 to 2, plane 2 wraps it
    // to 0, plane 3 keeps it at 1 and plane 4 moves it to 3.
    expected[1][2] = std::rotl(e1, 5);
    expected[2][0] = std::rotl(e1, 24);
    // This is the 0x24 left by the first rho, rotated by one more bit in the second.
    expected[3][0] = 0x48;
    expected[3][1] = std::rotl(e1, 1);
    expected[4][3] = std::rotl(e1, 3);
    for (unsigned y = 0; y < 5; ++y)
        for (unsigned x = 0; x < 4; ++x)
            EXPECT_EQ(lane(st, 4, y, x), expected[y][x]) << "A[" << y << "][" << x << "]";

    // The same state as the published answer for one round.
    const vaktest::ZeroStateAnswer &answer = vaktest::zero_state_answer(1280, 1);
    EXPECT_EQ(slice(st, 0, 16), answer.first16);
    // Bytes 152 to 159 are the last lane, A[4][3].
    EXPECT_EQ(slice(st, 152, 8), answer.last8);
}

// One round with 0x58 on the zero 1536-bit state, both through the plain round
// and through the vector-constant round with (0x58, 0, 0, 0).
TEST(ReferencePermutation, OneRound1536WorkedExample) {
    // Chi copies 0x58 into A[1][0], and the first rho moves that copy to A[1][3] as 0x58 << 3 =
    // 0x2c0. Columns 0 and 3 therefore have parities 0x58 and 0x2c0, which theta feeds into
    // columns 1 and 4 as e1 and e4.
    const uint64_t e1 = std::rotl(uint64_t{0x58}, 20) ^ std::rotl(uint64_t{0x58}, 56);
    const uint64_t e4 = std::rotl(uint64_t{0x2c0}, 20) ^ std::rotl(uint64_t{0x2c0}, 56);
    // Holds because 0x2c0 is 0x58 rotated by 3 and rotation distributes over XOR. It also makes
    // A[0][4] and A[1][4] equal in the table below.
    ASSERT_EQ(std::rotl(e1, 3), e4);
    uint64_t expected[3][8] = {};
    expected[0][0] = 0x58;
    expected[0][1] = e1;
    expected[0][4] = e4;
    expected[1][4] = std::rotl(e1, 3);
    // The 0x2c0 lane moves from x = 3 to x = 6 and rotates by 3 again in the second rho.
    expected[1][6] = std::rotl(uint64_t{0x2c0}, 3);
    expected[1][7] = std::rotl(e4, 3);
    // Plane 2 shifts by 5 without rotating: e4 wraps from x = 4 to 1, and e1 goes from x = 1 to 6.
    expected[2][1] = e4;
    expected[2][6] = e1;

    Bytes plain = zero_state(1536);
    vakref::one_round(1536, plain.data(), 0x58);
    Bytes vec = zero_state(1536);
    // With the last three constants zero, the vector round must equal the plain one.
    const uint64_t cv[4] = {0x58, 0, 0, 0};
    vakref::permute_with_vector(vec.data(), cv);

    for (const Bytes *st : {&plain, &vec}) {
        SCOPED_TRACE(st == &plain ? "one_round" : "permute_with_vector");
        for (unsigned y = 0; y < 3; ++y)
            for (unsigned x = 0; x < 8; ++x)
                EXPECT_EQ(lane(*st, 8, y, x), expected[y][x]) << "A[" << y << "][" << x << "]";
        for (const vaktest::OneRoundAnswer &a : vaktest::one_round_answers())
            if (a.width == 1536 && a.constant == 0x58)
                EXPECT_EQ(slice(*st, a.offset, a.bytes.size()), a.bytes) << "offset " << a.offset;
    }
}

// A call of n rounds is the last n rounds of the twelve; counts above 12 clamp.
TEST(ReferencePermutation, RoundCountSelectsLastRounds) {
    for (unsigned width : {1280u, 1536u}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        // A non-zero start exercises lanes that a zero state would leave empty; seeding with the
        // width gives the two widths different bytes.
        const Bytes start = pattern(vakref::state_bytes(width), width);

        Bytes st = start;
        vakref::permute(width, st.data(), 0);
        EXPECT_EQ(st, start);

        Bytes two = start;
        vakref::permute(width, two.data(), 2);
        Bytes manual = start;
        // These are RC[10] and RC[11]; swapping the two calls would test the wrong order.
        vakref::one_round(width, manual.data(), 0x1a0);
        vakref::one_round(width, manual.data(), 0x12);
        EXPECT_EQ(two, manual);

        Bytes one = start;
        vakref::permute(width, one.data(), 1);
        manual = start;
        vakref::one_round(width, manual.data(), 0x12);
        EXPECT_EQ(one, manual);

        // Twelve rounds are the first six constants followed by a 6-round call.
        Bytes twelve = start;
        vakref::permute(width, twelve.data(), 12);
        Bytes halves = start;
        // RC[0] to RC[5] are applied by hand, and the 6-round call supplies RC[6] to RC[11].
        for (unsigned i = 0; i < 6; ++i) vakref::one_round(width, halves.data(), vakref::RC[i]);
        vakref::permute(width, halves.data(), 6);
        EXPECT_EQ(twelve, halves);

        // The last two counts would be negative as signed 32-bit values, so they catch a clamp
        // done with a signed comparison.
        for (uint32_t n : {13u, 100u, 0x80000000u, 0xFFFFFFFFu}) {
            Bytes big = start;
            vakref::permute(width, big.data(), n);
            EXPECT_EQ(big, twelve) << "nrounds " << n;
        }
    }
}

TEST(ReferencePermutation, VectorConstantRound) {
    // Four different non-zero words, so a constant that is dropped or lands in the wrong lane
    // changes the result.
    const uint64_t cv[4] = {0x0123456789abcdefULL, 0xfedcba9876543210ULL, 0x8000000000000001ULL,
                            0x5555aaaa5555aaaaULL};
    const Bytes start = pattern(192, 7);

    Bytes vec = start;
    vakref::permute_with_vector(vec.data(), cv);

    Bytes manual = start;
    // Iota is a plain XOR at the start of the round, so cv[1..3] can be XORed in beforehand. The
    // one_round call then adds cv[0] to lane 0.
    for (unsigned x = 1; x < 4; ++x) set_lane(manual, 8, 0, x, lane(manual, 8, 0, x) ^ cv[x]);
    vakref::one_round(1536, manual.data(), cv[0]);
    EXPECT_EQ(vec, manual);

    // Twelve one-round calls with {RC[i], 0, 0, 0} make up the 12-round permutation.
    Bytes rounds = start;
    for (unsigned i = 0; i < 12; ++i) {
        const uint64_t v[4] = {vakref::RC[i], 0, 0, 0};
        vakref::permute_with_vector(rounds.data(), v);
    }
    Bytes twelve = start;
    vakref::permute(1536, twelve.data(), 12);
    EXPECT_EQ(rounds, twelve);
}

// ---------------------------------------------------------------------------
// State interface

TEST(ReferenceStateInterface, ByteOperations) {
    for (unsigned width : {1280u, 1536u}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        const unsigned S = vakref::state_bytes(width);
        const Bytes data = pattern(S, 1);
        const Bytes base = pattern(S, 2);

        // initialize clears exactly S bytes.
        Bytes buf(S + 8, 0xA5);
        vakref::initialize(width, buf.data());
        EXPECT_EQ(slice(buf, 0, S), Bytes(S, 0));
        EXPECT_EQ(slice(buf, S, 8), Bytes(8, 0xA5));

        struct Range {
            unsigned offset, length;
        };
        // Covers an empty range, ranges that start and end inside a lane (3 to 43 and 5 to 38),
        // the full state, its last byte, and an empty range at the very end.
        for (Range r : {Range{0, 0}, Range{3, 40}, Range{5, 33}, Range{0, S}, Range{S - 1, 1}, Range{S, 0}}) {
            SCOPED_TRACE(testing::Message() << "offset " << r.offset << " length " << r.length);
            Bytes added = base, overwritten = base;
            vakref::add_bytes(added.data(), data.data(), r.offset, r.length);
            vakref::overwrite_bytes(overwritten.data(), data.data(), r.offset, r.length);
            // The 0x5A fill reveals writes past length in the output buffers. inplace starts as a
            // copy of data because it serves as both input and output.
            Bytes extracted(S, 0x5A), sum(S, 0x5A), inplace = data;
            vakref::extract_bytes(base.data(), extracted.data(), r.offset, r.length);
            vakref::extract_and_add_bytes(base.data(), data.data(), sum.data(), r.offset, r.length);
            vakref::extract_and_add_bytes(base.data(), inplace.data(), inplace.data(), r.offset, r.length);
            for (unsigned i = 0; i < S; ++i) {
                bool in = i >= r.offset && i < r.offset + r.length;
                // Below the offset this wraps to a huge unsigned value, which is harmless because
                // d is used as an index just when in is true.
                unsigned d = i - r.offset;  // index into data when in range
                EXPECT_EQ(added[i], in ? base[i] ^ data[d] : base[i]) << i;
                EXPECT_EQ(overwritten[i], in ? data[d] : base[i]) << i;
                // The extracting calls write from index 0 of their output, so the bound here is
                // length alone, unlike the state checks above.
                if (i < r.length) {
                    EXPECT_EQ(extracted[i], base[r.offset + i]) << i;
                    EXPECT_EQ(sum[i], base[r.offset + i] ^ data[i]) << i;
                    EXPECT_EQ(inplace[i], base[r.offset + i] ^ data[i]) << i;
                } else {
                    EXPECT_EQ(extracted[i], 0x5A) << i;
                    EXPECT_EQ(sum[i], 0x5A) << i;
                    EXPECT_EQ(inplace[i], data[i]) << i;
                }
            }
        }

        // 77 ends partway through a lane; 0 and S are the two extremes.
        for (unsigned len : {0u, 1u, 77u, S}) {
            Bytes z = base;
            vakref::overwrite_with_zeroes(z.data(), len);
            EXPECT_EQ(slice(z, 0, len), Bytes(len, 0)) << len;
            EXPECT_EQ(slice(z, len, S - len), slice(base, len, S - len)) << len;
        }
    }
}

// ---------------------------------------------------------------------------
// Hash

Bytes digest(unsigned width, int hashbitlen, const Bytes &msg, uint64_t databitlen) {
    Bytes out(hashbitlen / 8);
    // EXPECT is needed here because gtest's fatal ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(vakref::crypt_hash(width, hashbitlen, msg.data(), databitlen, out.data()), 0);
    return out;
}

// The empty, three-bit, 200-byte and "abc" messages of the published answers.
TEST(ReferenceHash, KnownAnswers) {
    for (const vaktest::KnownAnswer &c : vaktest::known_answers()) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << ", hashbitlen " << c.hashbitlen << ", "
                                        << c.message_name << ", " << c.databitlen << " bits");
        Bytes out(c.hashbitlen / 8);
        // databitlen 0 reads nothing, so the empty message goes as a null pointer.
        const uint8_t *data = c.message.empty() ? nullptr : c.message.data();
        ASSERT_EQ(vakref::crypt_hash(c.width, c.hashbitlen, data, c.databitlen, out.data()), 0);
        // The table may list just the start of a digest, so the comparison covers as many bytes as
        // leading holds.
        EXPECT_EQ(slice(out, 0, c.leading.size()), c.leading);
    }
}

// The padded tail of a message, spelled out byte by byte, absorbed by hand and
// squeezed by hand, must give the same digest as crypt_hash; and the padding
// routine must produce exactly that tail.
struct PadCase {
    const char *name;
    unsigned width;
    int hashbitlen;
    uint64_t databitlen;
    uint64_t message_blocks;                             // whole blocks taken straight from the message
    // Pairs of byte index and value. With three message bits, the padding 0, 1, 1 falls on bits 3
    // to 5 of byte 0, giving 0x08 | 0x04 = 0x0C.
    std::vector<std::pair<unsigned, uint8_t>> final_or;  // ORed into the final message block
    // Needed when fewer than four bits are free in the block, as the padding is at least 0, 1, 1,
    // 1.
    bool further;  // one more block: all zero but first byte and 0x01 at the end
    // Holds the leading padding bits that did not fit: with one bit free, the 0 ends the first
    // block and 1, 1 opens the next as 0xC0.
    uint8_t further_first;
};

TEST(ReferenceHash, PaddedBlocks) {
    // Lengths 700 to 703 step across the end of a 704-bit block: at 700 the four padding bits just
    // fit, and from 701 on a second block is needed.
    const PadCase cases[] = {
        {"empty", 1280, 512, 0, 0, {{0, 0x60}, {87, 0x01}}, false, 0},
        {"three bits", 1280, 512, 3, 0, {{0, 0x0C}, {87, 0x01}}, false, 0},
        {"87 bytes", 1280, 512, 87 * 8, 0, {{87, 0x61}}, false, 0},
        {"88 bytes", 1280, 512, 88 * 8, 1, {{0, 0x60}, {87, 0x01}}, false, 0},
        {"rate - 4 bits", 1280, 512, 700, 0, {{87, 0x07}}, false, 0},
        {"rate - 3 bits", 1280, 512, 701, 0, {{87, 0x03}}, true, 0x00},
        {"rate - 2 bits", 1280, 512, 702, 0, {{87, 0x01}}, true, 0x80},
        {"rate - 1 bits", 1280, 512, 703, 0, {}, true, 0xC0},
        {"two blocks + 5 bits", 1280, 768, 2 * 448 + 5, 2, {{0, 0x03}, {55, 0x01}}, false, 0},
        {"24 bytes, r24", 1280, 1024, 192, 1, {{0, 0x60}, {23, 0x01}}, false, 0},
        {"23 bytes, r24", 1280, 1024, 184, 0, {{23, 0x61}}, false, 0},
        {"empty, 1536", 1536, 768, 0, 0, {{0, 0x60}, {87, 0x01}}, false, 0},
        {"one block, 1536 r56", 1536, 1024, 448, 1, {{0, 0x60}, {55, 0x01}}, false, 0},
        {"rate - 1 bits, 1536 r120", 1536, 512, 959, 0, {}, true, 0xC0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned R = vakref::rate_bytes(c.width, c.hashbitlen);
        // R is in bytes, while databitlen and rem_bits are in bits.
        const uint64_t rate_bits = 8 * R;
        const Bytes msg = pattern((c.databitlen + 7) / 8, static_cast<unsigned>(c.databitlen));

        // The final message block: the remaining message bits, unused low bits
        // of a partial byte cleared, then the padding bits from the table.
        Bytes tail(R, 0);
        const uint64_t rem_bits = c.databitlen - c.message_blocks * rate_bits;
        // Also catches a table entry with too many message_blocks, since the unsigned subtraction
        // would then wrap to a huge value.
        ASSERT_LT(rem_bits, rate_bits);
        // The byte count is rounded up so that a partial last byte is copied too.
        for (uint64_t i = 0; i < (rem_bits + 7) / 8; ++i) tail[i] = msg[c.message_blocks * R + i];
        // For 3 remaining bits the shift is 5, and the cast keeps 0xE0, which preserves the top
        // three bits. The pattern fills the unused bits, so skipping this step would spoil the
        // expected tail.
        if (rem_bits % 8) tail[rem_bits / 8] &= static_cast<uint8_t>(0xFF << (8 - rem_bits % 8));
        // ORed rather than assigned, because a padding byte can share its place with message bits:
        // at 700 bits, byte 87 keeps its top four bits and gains 0x07.
        for (auto [index, value] : c.final_or) tail[index] |= value;
        if (c.further) {
            Bytes extra(R, 0);
            extra[0] = c.further_first;
            extra[R - 1] = 0x01;
            // Appended after the masking and ORing, so the indices above refer to the first tail
            // block.
            tail.insert(tail.end(), extra.begin(), extra.end());
        }

        Bytes expected_padded(msg.begin(), msg.begin() + c.message_blocks * R);
        expected_padded.insert(expected_padded.end(), tail.begin(), tail.end());
        EXPECT_EQ(vakref::padded_message(R, msg.data(), c.databitlen), expected_padded);

        // Manual absorb and squeeze.
        Bytes st = zero_state(c.width);
        vakref::absorb_blocks(c.width, st.data(), msg.data(), R, c.message_blocks);
        // Splitting the absorb into two calls changes nothing, since the state is the one thing
        // carried between blocks. The tail is one or two blocks long.
        vakref::absorb_blocks(c.width, st.data(), tail.data(), R, tail.size() / R);
        Bytes manual;
        const size_t L = c.hashbitlen / 8;
        while (true) {
            // The template argument is spelled out because the operands may differ in type, and
            // std::min would otherwise fail to deduce one.
            size_t n = std::min<size_t>(L - manual.size(), R);
            manual.insert(manual.end(), st.begin(), st.begin() + n);
            // Leaves before permuting, as crypt_hash does; a digest no longer than the rate is
            // squeezed without a permutation.
            if (manual.size() == L) break;
            vakref::permute(c.width, st.data(), 12);
        }
        EXPECT_EQ(digest(c.width, c.hashbitlen, msg, c.databitlen), manual);
    }
}

// One absorbed block is P(x) XOR x with x the state after the XOR of the block.
TEST(ReferenceHash, FeedForwardOfOneBlock) {
    for (unsigned width : {1280u, 1536u}) {
        const unsigned S = vakref::state_bytes(width);
        // A 768-bit digest gives rates of 56 and 88 bytes, both smaller than the state, so bytes
        // outside the rate are tested as well.
        const unsigned R = vakref::rate_bytes(width, 768);
        const Bytes start = pattern(S, 3), block = pattern(R, 4);

        Bytes st = start;
        vakref::absorb_blocks(width, st.data(), block.data(), R, 1);

        Bytes x = start;
        for (unsigned i = 0; i < R; ++i) x[i] ^= block[i];
        Bytes p = x;
        vakref::permute(width, p.data(), 12);
        // Runs over all S bytes, not just the R that took in the block; stopping at R would miss
        // the feed-forward into the rest.
        for (unsigned i = 0; i < S; ++i) p[i] ^= x[i];
        EXPECT_EQ(st, p) << "width " << width;
    }
}

TEST(ReferenceHash, RefusedHashLengthsWriteNothing) {
    const Bytes msg = pattern(50, 5);
    for (unsigned width : {1280u, 1536u})
        for (int bits :
             {0, -8, -512, 8, 256, 384, 511, 513, 520, 640, 896, 1016, 1023, 1025, 1032, 1280, 1536, 2048}) {
            // 300 bytes exceeds the largest length tried, 2048 / 8 = 256, so a wrongly accepted
            // length would still write inside the buffer and be reported.
            Bytes out(300, 0xA5);
            EXPECT_EQ(vakref::crypt_hash(width, bits, msg.data(), 400, out.data()), 1)
                << width << " " << bits;
            EXPECT_EQ(out, Bytes(300, 0xA5)) << width << " " << bits;
        }
}

TEST(ReferenceHash, WritesExactlyTheDigestAndMayOverlapMessage) {
    for (unsigned width : {1280u, 1536u})
        for (int bits : {512, 768, 1024}) {
            SCOPED_TRACE(testing::Message() << width << " " << bits);
            const Bytes msg = pattern(300, 6);
            // The 16 bytes after the digest must keep their fill; they show any write past bits /
            // 8.
            Bytes out(bits / 8 + 16, 0xA5);
            // 2397 bits is three short of the 300 bytes in msg, so the message ends inside its
            // last byte.
            ASSERT_EQ(vakref::crypt_hash(width, bits, msg.data(), 2397, out.data()), 0);
            EXPECT_EQ(slice(out, bits / 8, 16), Bytes(16, 0xA5));

            Bytes shared = msg;  // digest written over the message it hashes
            // Works because crypt_hash builds the padded copy before it writes the digest. Writing
            // digest bytes any earlier would corrupt the message still to be read.
            ASSERT_EQ(vakref::crypt_hash(width, bits, shared.data(), 2397, shared.data()), 0);
            EXPECT_EQ(slice(shared, 0, bits / 8), slice(out, 0, bits / 8));
        }
}

}  // namespace
