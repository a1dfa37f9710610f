// SPDX-License-Identifier: MIT OR Apache-2.0
// The state interface of every library against its contract: the byte
// operations at every offset and length, the round-count rule, the
// permutation's known answers, buffer bounds and odd addresses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "guarded.hpp"
#include "known_answers.hpp"
#include "labels.hpp"
#include "library.hpp"
#include "util.hpp"
#include "vak_reference.hpp"

// Checks each library's state operations byte for byte, against fixed known answers for the zero
// state and against the vakref model elsewhere. Each test takes one library as its parameter, and
// reads the state size and width from it. The pattern is mostly the same: copy a starting state,
// apply one library operation to it and the model's operation to a second copy, then compare both
// in hexadecimal. Buffers placed against guard pages turn a stray access into a fault, which a
// comparison of bytes would miss.
VAK_TEST_LABELS("fast sanitizer-safe");

namespace vaktest {
namespace {

// S() is the state size in bytes of the library under test, so buffers, offsets and loops follow
// the library's width instead of a constant.
class StateInterface : public LibraryTest {
protected:
    unsigned S() const { return lib().state_bytes; }
    Bytes random_state(std::mt19937_64 &rng) const { return random_bytes(rng, S()); }
};

TEST_P(StateInterface, PermutationKnownAnswersOnTheZeroState) {
    for (const ZeroStateAnswer &c : zero_state_answers()) {
        // The table holds answers for several widths; only those of this library's width apply.
        if (c.width != lib().width) continue;
        // Through Permute_Nrounds and, for 6 and 12, the fixed-count operations.
        std::vector<std::function<void(void *)>> ways = {
            [&](void *s) { lib().permute_nrounds(s, c.rounds); }};
        // A 6-round or 12-round answer is checked twice, once through the general entry and once
        // through the fixed-count one, so the two cannot drift apart.
        if (c.rounds == 6) ways.push_back(lib().permute_6rounds);
        if (c.rounds == 12) ways.push_back(lib().permute_12rounds);
        for (const auto &permute : ways) {
            // The 0xEE fill makes initialize do real work: if it left a byte uncleared, the
            // permutation would start from a state other than zero.
            Bytes st(S(), 0xEE);
            lib().initialize(st.data());
            permute(st.data());
            EXPECT_EQ(hex(st.data(), 16), hex(c.first16)) << c.rounds << " rounds";
            EXPECT_EQ(hex(st.data() + S() - 8, 8), hex(c.last8)) << c.rounds << " rounds";
        }
    }
}

// Round counts above 12 are clamped by an unsigned comparison; a count of n
// runs the last n rounds of the 12-round sequence.
TEST_P(StateInterface, PermuteNroundsRunsTheLastRoundsAndClamps) {
    std::mt19937_64 rng(10);
    // The last two counts have the top bit set. Under a signed comparison they would be negative,
    // pass as below 12 and escape the clamp; under the unsigned one they run 12 rounds, as 13 and
    // 100 do.
    const unsigned counts[] = {0, 1,  2,  3,  4,  5,   6,          7,          8,
                               9, 10, 11, 12, 13, 100, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (int trial = 0; trial < 3; ++trial) {
        // Trial 0 starts from all ones, the other two from random states.
        const Bytes start = trial == 0 ? Bytes(S(), 0xFF) : random_state(rng);
        for (unsigned n : counts) {
            Bytes got = start, want = start;
            lib().permute_nrounds(got.data(), n);
            vakref::permute(lib().width, want.data(), n);
            ASSERT_EQ(hex(got), hex(want)) << "nrounds " << n;
        }
        // The fixed-count operations start from the same state as the counts above, each on its
        // own copy because the permutation works in place.
        Bytes six = start, twelve = start, want6 = start, want12 = start;
        lib().permute_6rounds(six.data());
        lib().permute_12rounds(twelve.data());
        vakref::permute(lib().width, want6.data(), 6);
        vakref::permute(lib().width, want12.data(), 12);
        EXPECT_EQ(hex(six), hex(want6));
        EXPECT_EQ(hex(twelve), hex(want12));
    }
}

// Zero rounds touch nothing: not even a load and store of the same bytes, so
// a state on a read-only page survives.
TEST_P(StateInterface, ZeroRoundsTouchNothing) {
    GuardedBuffer page(4096);
    unsigned char *st = page.at_end(S());
    // The pattern is stored modulo 256: i = 37 gives 260, kept as 4. It must be written before the
    // page becomes read-only.
    for (unsigned i = 0; i < S(); ++i) st[i] = static_cast<unsigned char>(i * 7 + 1);
    ASSERT_EQ(mprotect(page.at_start(), 4096, PROT_READ), 0);
    // The call runs in a child process. A store to the read-only page kills the child by a signal
    // before it reaches exit(0), so the expected exit code also proves that no write happened.
    EXPECT_EXIT(
        {
            lib().permute_nrounds(st, 0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "Permute_Nrounds(state, 0) wrote to the state";
    mprotect(page.at_start(), 4096, PROT_READ | PROT_WRITE);
}

TEST_P(StateInterface, InitializeZeroesExactlyTheState) {
    Bytes buf(S() + 32, 0xFF);
    // Starting at buf + 1 puts the state at an odd address and leaves one sentinel byte before it
    // and 31 after it.
    lib().initialize(buf.data() + 1);
    EXPECT_EQ(buf[0], 0xFF);
    for (unsigned i = 1; i <= S(); ++i) ASSERT_EQ(buf[i], 0) << i;
    for (std::size_t i = S() + 1; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xFF) << i;
}

// Every byte operation, at every offset and length with offset + length <= S,
// on a state that ends at the edge of writable memory and with the caller's
// buffer ending at the edge of readable (or writable) memory.
TEST_P(StateInterface, ByteOperationsAtEveryOffsetAndLength) {
    std::mt19937_64 rng(11);
    const Bytes start = random_state(rng);
    const Bytes data = random_bytes(rng, S());
    GuardedBuffer state_mem(S()), data_mem(S()), out_mem(S());
    unsigned char *st = state_mem.at_end(S());
    // Offset S is included, where the only valid length is 0. The pairs number (S + 1)(S + 2) / 2,
    // so a 160-byte state would give 13041.
    for (unsigned offset = 0; offset <= S(); ++offset) {
        for (unsigned length = 0; offset + length <= S(); ++length) {
            unsigned char *in =
                length ? data_mem.at_end(length) : const_cast<unsigned char *>(data_mem.unreadable());
            if (length) std::memcpy(in, data.data(), length);
            Bytes want;

            // The writing operations change the state, so it is restored before each one;
            // otherwise a failure would carry over into the next check.
            std::memcpy(st, start.data(), S());
            lib().add_bytes(st, in, offset, length);
            want = start;
            vakref::add_bytes(want.data(), data.data(), offset, length);
            ASSERT_EQ(hex(st, S()), hex(want)) << "AddBytes " << offset << "+" << length;

            std::memcpy(st, start.data(), S());
            lib().overwrite_bytes(st, in, offset, length);
            want = start;
            vakref::overwrite_bytes(want.data(), data.data(), offset, length);
            ASSERT_EQ(hex(st, S()), hex(want)) << "OverwriteBytes " << offset << "+" << length;

            std::memcpy(st, start.data(), S());
            // With length 0 the output points into an inaccessible page.
            unsigned char *out = length ? out_mem.at_end(length) : out_mem.at_end(0);
            lib().extract_bytes(st, out, offset, length);
            ASSERT_EQ(hex(st, S()), hex(start)) << "ExtractBytes changed the state";
            ASSERT_EQ(hex(out, length), hex(start.data() + offset, length));

            if (length == 0) {
                // There is nothing to compare here: the call passes by returning without touching
                // either pointer.
                lib().extract_and_add_bytes(st, in, out, offset, 0);
            } else {
                lib().extract_and_add_bytes(st, in, out, offset, length);
                Bytes sum(length);
                vakref::extract_and_add_bytes(start.data(), data.data(), sum.data(), offset, length);
                ASSERT_EQ(hex(out, length), hex(sum)) << "ExtractAndAddBytes " << offset << "+" << length;
                // In place: input and output are the same buffer.
                lib().extract_and_add_bytes(st, in, in, offset, length);
                ASSERT_EQ(hex(in, length), hex(sum)) << "in place " << offset << "+" << length;
                ASSERT_EQ(hex(st, S()), hex(start)) << "ExtractAndAddBytes changed the state";
            }
        }
    }
    // This operation takes no offset and clears from the start of the state, so length is the only
    // variable.
    for (unsigned length = 0; length <= S(); ++length) {
        std::memcpy(st, start.data(), S());
        lib().overwrite_with_zeroes(st, length);
        Bytes want = start;
        std::memset(want.data(), 0, length);
        ASSERT_EQ(hex(st, S()), hex(want)) << "OverwriteWithZeroes " << length;
    }
}

// Every operation on a state at odd addresses, with the permutation touching
// only the state (guard pages on both sides at the extreme placements).
TEST_P(StateInterface, StateAtAnyAddress) {
    std::mt19937_64 rng(12);
    const Bytes start = random_state(rng);
    Bytes want = start;
    vakref::permute(lib().width, want.data(), 12);
    GuardedBuffer mem(S() + 64);
    // Shifts 0 to 64 cover every alignment modulo 64, and the buffer's 64 spare bytes leave room
    // for the last one.
    for (std::size_t shift = 0; shift <= 64; ++shift) {
        unsigned char *st = mem.at_start() + shift;
        std::memcpy(st, start.data(), S());
        lib().permute_12rounds(st);
        ASSERT_EQ(hex(st, S()), hex(want)) << "Permute_12rounds at +" << shift;
    }
    for (unsigned n : {1u, 5u, 6u, 12u}) {
        Bytes w = start;
        vakref::permute(lib().width, w.data(), n);
        for (std::size_t shift : {1u, 3u, 8u, 17u, 31u}) {
            // The state ends shift bytes before the end of the buffer, so shift 1 leaves a single
            // byte between it and the edge.
            unsigned char *st = mem.at_end(S() + shift);
            std::memcpy(st, start.data(), S());
            lib().permute_nrounds(st, n);
            ASSERT_EQ(hex(st, S()), hex(w)) << n << " rounds at -" << shift;
            // permute_nrounds has already changed the state, so the start is copied in again
            // before the fixed-count call.
            std::memcpy(st, start.data(), S());
            if (n == 6) {
                lib().permute_6rounds(st);
                ASSERT_EQ(hex(st, S()), hex(w)) << "Permute_6rounds at -" << shift;
            }
        }
    }
}

// Random sequences of all nine operations agree with the reference model.
TEST_P(StateInterface, RandomOperationSequences) {
    std::mt19937_64 rng(13);
    for (int seq = 0; seq < 200; ++seq) {
        Bytes st(S() + 7), ref(S());
        // The state's address moves through eight consecutive offsets as seq grows. The 7 extra
        // bytes are just enough: at offset 7 the state ends with the buffer.
        unsigned char *s = st.data() + seq % 8;
        lib().initialize(s);
        vakref::initialize(lib().width, ref.data());
        for (int step = 0; step < 24; ++step) {
            const unsigned offset = static_cast<unsigned>(rng() % (S() + 1));
            // The length is drawn from what remains after offset, so offset + length never exceeds
            // S.
            const unsigned length = static_cast<unsigned>(rng() % (S() - offset + 1));
            // One byte more than needed keeps the buffer non-empty when length is 0.
            const Bytes data = random_bytes(rng, length + 1);
            switch (rng() % 7) {
            case 0:
                lib().add_bytes(s, data.data(), offset, length);
                vakref::add_bytes(ref.data(), data.data(), offset, length);
                break;
            case 1:
                lib().overwrite_bytes(s, data.data(), offset, length);
                vakref::overwrite_bytes(ref.data(), data.data(), offset, length);
                break;
            case 2:
                lib().overwrite_with_zeroes(s, length);
                vakref::overwrite_with_zeroes(ref.data(), length);
                break;
            case 3: {
                const unsigned n = static_cast<unsigned>(rng() % 15);
                // Draws 0 to 13 are used as they are, and 14 becomes the largest unsigned value,
                // so both 13 and 0xFFFFFFFF exercise the clamp.
                lib().permute_nrounds(s, n == 14 ? 0xFFFFFFFFu : n);
                vakref::permute(lib().width, ref.data(), n == 14 ? 0xFFFFFFFFu : n);
                break;
            }
            case 4:
                lib().permute_6rounds(s);
                vakref::permute(lib().width, ref.data(), 6);
                break;
            case 5:
                lib().permute_12rounds(s);
                vakref::permute(lib().width, ref.data(), 12);
                break;
            default: {
                Bytes out(length + 1), want(length + 1);
                lib().extract_and_add_bytes(s, data.data(), out.data(), offset, length);
                vakref::extract_and_add_bytes(ref.data(), data.data(), want.data(), offset, length);
                // The comparison includes the spare byte after length, so a write one past the end
                // shows up.
                ASSERT_EQ(out, want);
            }
            }
            // Comparing after every step names the first operation that diverges, before later
            // permutations spread the difference over the state.
            ASSERT_EQ(hex(s, S()), hex(ref)) << "sequence " << seq << " step " << step;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, StateInterface, ::testing::ValuesIn(all_libraries()),
                         [](const auto &info) { return row_name(info.param); });

}  // namespace
}  // namespace vaktest
