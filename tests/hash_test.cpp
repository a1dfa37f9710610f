// SPDX-License-Identifier: MIT OR Apache-2.0
// CryptHash of every library: known answers, padding at every block
// boundary, refused digest lengths, buffer bounds and threads.  Every case
// is checked against the independent reference model where it has no
// published answer.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>
#include <vector>

#include "guarded.hpp"
#include "known_answers.hpp"
#include "labels.hpp"
#include "library.hpp"
#include "util.hpp"
#include "vak_reference.hpp"

// Runs the same checks on CryptHash once per library row, comparing its output with stored
// answers, with the reference model or with its own earlier results. The fixture supplies both
// sides: digest calls the library under test and expected calls the model with the same arguments.
// Message lengths are in bits throughout, while buffers are sized in bytes. The label declaration
// has to stay above the first test, because list_labels looks for the nearest one on an earlier
// line.
VAK_TEST_LABELS("fast sanitizer-safe");

namespace vaktest {
namespace {

class Hash : public LibraryTest {
protected:
    unsigned width() const { return lib().width; }

    Bytes digest(int bits, const unsigned char *data, uint64_t databitlen) const {
        Bytes out(static_cast<std::size_t>(bits) / 8);
        // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function
        // returning void. After a failure the caller still gets the buffer and compares it.
        EXPECT_EQ(lib().crypt_hash(bits, data, databitlen, out.data()), 0);
        return out;
    }
    Bytes expected(int bits, const unsigned char *data, uint64_t databitlen) const {
        Bytes out(static_cast<std::size_t>(bits) / 8);
        vakref::crypt_hash(width(), bits, data, databitlen, out.data());
        return out;
    }
};

TEST_P(Hash, KnownAnswers) {
    for (const KnownAnswer &c : known_answers()) {
        if (c.width != width()) continue;
        const Bytes got = digest(c.hashbitlen, c.message.data(), c.databitlen);
        // An answer may hold just the start of a digest, so only as many bytes as it has are
        // compared.
        EXPECT_EQ(hex(got.data(), c.leading.size()), hex(c.leading))
            << c.hashbitlen << "-bit digest of " << c.message_name << ", " << c.databitlen << " bits";
    }
}

TEST_P(Hash, RefusedDigestLengthsWriteNothing) {
    const int refused[] = {0,   -8,   -512, 8,    256,  384,  511,  513,  520,       640,
                           896, 1016, 1023, 1025, 1032, 1280, 1536, 2048, INT32_MIN, INT32_MAX};
    const unsigned char message[4] = {1, 2, 3, 4};
    for (int bits : refused) {
        // Larger than the 256 bytes a 2048-bit digest would take, so if that length were wrongly
        // accepted the write would stay in the array and show up as changed 0xA5 bytes.
        std::array<unsigned char, 512> out;
        out.fill(0xA5);
        EXPECT_EQ(lib().crypt_hash(bits, message, 32, out.data()), 1) << bits;
        for (unsigned char b : out) ASSERT_EQ(b, 0xA5) << "hashval written for " << bits;
    }
}

// Around every multiple of the rate, for one to three blocks and every digest
// size, with the message ending at the edge of readable memory and the digest
// ending at the edge of writable memory.
TEST_P(Hash, PaddingAtEveryBlockBoundaryWithinBounds) {
    std::mt19937_64 rng(1);
    for (int bits : kDigestSizes) {
        const unsigned rate_bits = rate_bytes(width(), bits) * 8;
        const uint64_t max_bits = 3 * uint64_t{rate_bits} + 17 * 8;
        GuardedBuffer msg(max_bits / 8 + 1), out(bits / 8);
        const Bytes pool = random_bytes(rng, max_bits / 8 + 1);
        // Steps by single bits, so lengths that end inside a byte are covered as well as whole
        // bytes.
        for (uint64_t len = 0; len <= max_bits; ++len) {
            // Rounds up to whole bytes: 8 bits need 1 byte and 9 bits need 2. The start of the
            // message moves with this size, which is why the bytes are copied again for each
            // length.
            const std::size_t nbytes = (len + 7) / 8;
            unsigned char *m = msg.at_end(nbytes);
            std::memcpy(m, pool.data(), nbytes);
            unsigned char *d = out.at_end(bits / 8);
            // For an empty message the pointer leads to unreadable memory, so even a one-byte read
            // would fault.
            ASSERT_EQ(lib().crypt_hash(bits, nbytes ? m : msg.unreadable(), len, d), 0);
            ASSERT_EQ(hex(d, bits / 8), hex(expected(bits, m, len)))
                << bits << "-bit digest of " << len << " bits";
        }
    }
}

TEST_P(Hash, ZeroLengthMessageReadsNothing) {
    GuardedBuffer page(1);
    for (int bits : kDigestSizes) {
        Bytes got(bits / 8);
        ASSERT_EQ(lib().crypt_hash(bits, page.unreadable(), 0, got.data()), 0);
        EXPECT_EQ(got, expected(bits, nullptr, 0));
    }
}

// Message bits are taken from the high end of each byte. The last bytes agree in their top four
// bits and differ in the lower four, so lengths 17 to 20 must give equal digests. At 21 bits the
// fifth bit, 0 in a and 1 in b, counts, and the digests must differ.
TEST_P(Hash, IgnoresUnusedLowBitsOfTheLastByte) {
    const unsigned char a[3] = {0x12, 0x34, 0b1011'0000};
    const unsigned char b[3] = {0x12, 0x34, 0b1011'1111};
    for (int bits : kDigestSizes)
        for (unsigned extra = 1; extra < 8; ++extra)
            EXPECT_EQ(digest(bits, a, 16 + extra) == digest(bits, b, 16 + extra), extra <= 4)
                << bits << " " << extra;
}

TEST_P(Hash, WritesExactlyTheDigestBytes) {
    for (int bits : kDigestSizes) {
        Bytes buf(bits / 8 + 64, 0xA5);
        // The 24 bits cover the three letters and leave out the terminating zero.
        const unsigned char message[] = "abc";
        ASSERT_EQ(lib().crypt_hash(bits, message, 24, buf.data()), 0);
        for (std::size_t i = bits / 8; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xA5) << i;
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + bits / 8), expected(bits, message, 24));
    }
}

// The message is read completely before the first digest byte is written.
TEST_P(Hash, DigestMayOverwriteTheMessage) {
    std::mt19937_64 rng(2);
    for (int bits : kDigestSizes) {
        for (std::size_t n : {std::size_t{0}, std::size_t{5}, std::size_t{200}, std::size_t{1000}}) {
            // The buffer has to hold the longer of message and digest: 5 message bytes with a
            // 512-bit digest need 64.
            Bytes buf = random_bytes(rng, std::max<std::size_t>(n, bits / 8));
            // Computed before the call, which overwrites the message.
            const Bytes want = expected(bits, buf.data(), n * 8);
            ASSERT_EQ(lib().crypt_hash(bits, buf.data(), n * 8, buf.data()), 0);
            EXPECT_EQ(Bytes(buf.begin(), buf.begin() + bits / 8), want) << n;
        }
    }
}

TEST_P(Hash, UnalignedMessageAndDigest) {
    std::mt19937_64 rng(3);
    const Bytes message = random_bytes(rng, 1000);
    for (int bits : kDigestSizes) {
        // 7981 bits, so 998 of the 1000 bytes are used, the last one only in part.
        const Bytes want = expected(bits, message.data(), 997 * 8 + 5);
        // Shifts run 1, 4, 7 up to 31, which the 32 spare bytes in both buffers allow for.
        for (std::size_t shift = 1; shift < 32; shift += 3) {
            Bytes m(message.size() + 32), d(bits / 8 + 32);
            std::memcpy(m.data() + shift, message.data(), message.size());
            ASSERT_EQ(lib().crypt_hash(bits, m.data() + shift, 997 * 8 + 5, d.data() + shift), 0);
            EXPECT_EQ(hex(d.data() + shift, bits / 8), hex(want)) << shift;
        }
    }
}

TEST_P(Hash, LongMessages) {
    std::mt19937_64 rng(4);
    // The second length is 2^23 + 107 bits, or 13 whole bytes and 3 bits past 2^20 bytes, hence
    // the 14 extra bytes.
    const Bytes message = random_bytes(rng, (1 << 20) + 14);
    for (int bits : kDigestSizes)
        for (uint64_t len : {uint64_t{1} << 23, (uint64_t{1} << 23) + 13 * 8 + 3})
            EXPECT_EQ(digest(bits, message.data(), len), expected(bits, message.data(), len))
                << bits << " " << len;
}

// Many threads hashing different messages at once get the single-thread results.
TEST_P(Hash, ConcurrentCallsAgreeWithSequentialOnes) {
    constexpr int kThreads = 8, kPerThread = 40;
    std::mt19937_64 rng(5);
    std::vector<Bytes> messages, want;
    for (int i = 0; i < kThreads * kPerThread; ++i) {
        messages.push_back(random_bytes(rng, rng() % 700));
        // The wanted digests come from the library itself, called from one thread, so this test
        // shows agreement between runs and leaves correctness to the others. The size chosen by i
        // % 3 must match the choice in the threads.
        want.push_back(digest(kDigestSizes[i % 3], messages.back().data(), messages.back().size() * 8));
    }
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round)
                for (int i = t; i < kThreads * kPerThread; i += kThreads) {
                    Bytes got(kDigestSizes[i % 3] / 8);
                    lib().crypt_hash(kDigestSizes[i % 3], messages[i].data(), messages[i].size() * 8,
                                     got.data());
                    // Each thread writes only its own counter and the shared vectors are just
                    // read, so no lock is needed. The counters are checked after all threads have
                    // joined.
                    mismatches[t] += got != want[i];
                }
        });
    for (auto &th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// Uses all rows rather than the runnable ones, so a row this processor cannot run is reported as
// skipped instead of vanishing from the listing.
INSTANTIATE_TEST_SUITE_P(AllLibraries, Hash, ::testing::ValuesIn(all_libraries()),
                         [](const auto &info) { return row_name(info.param); });

}  // namespace
}  // namespace vaktest
