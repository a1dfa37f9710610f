// SPDX-License-Identifier: MIT OR Apache-2.0
// No secret left behind on the stack: CryptHash of two different messages of
// the same length, each run from the same stack depth on an identical
// machine, must leave the dead stack below the caller byte for byte the same.
// A byte that differs depends on the message (the permutation's spills of
// state lanes, a copy of a block).
//
// The call runs through the calling-contract trampoline on a private stack,
// which valgrind takes for an unannounced stack switch; it is left out there
// with the other trampoline tests.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "abi_call.hpp"
#include "library.hpp"
#include "util.hpp"

namespace vaktest {
namespace {

class StackHygiene : public LibraryTest {};

// Both sides of the padding, a few blocks, and bit lengths that end inside a
// byte, for every digest size (several output blocks at 1024 bits).
TEST_P(StackHygiene, CryptHashLeavesNoMessageDependentBytes) {
    const Library &lib = *GetParam();
    std::mt19937_64 rng(77);
    for (int hashbitlen : kDigestSizes) {
        const uint64_t rate_bits = 8u * rate_bytes(lib.width, hashbitlen);
        for (uint64_t bits : {uint64_t{5}, rate_bits - 4, rate_bits + 1, 3 * rate_bits + 17}) {
            const Bytes a = random_bytes(rng, (bits + 7) / 8), b = random_bytes(rng, (bits + 7) / 8);
            Bytes digest_a(128), digest_b(128);
            auto dead = [&](const Bytes &msg, Bytes &digest) {
                return abi::stack_after_call(
                    reinterpret_cast<const void *>(lib.crypt_hash),
                    {abi::arg32(static_cast<uint32_t>(hashbitlen)), abi::arg64(msg.data()), abi::arg64(bits),
                     abi::arg64(digest.data())},
                    5, 0xA5);
            };
            const Bytes sa = dead(a, digest_a), sb = dead(b, digest_b);
            ASSERT_NE(digest_a, digest_b);
            std::size_t differing = 0, deepest = 0, used = 0;
            for (std::size_t i = 0; i < sa.size(); ++i) {
                if (sa[i] != sb[i]) {
                    ++differing;
                    deepest = std::max(deepest, sa.size() - i);
                }
                if (sa[i] != 0xA5 && used == 0) used = sa.size() - i;
            }
            EXPECT_EQ(differing, 0u) << hashbitlen << "-bit digest of " << bits << " bits: " << differing
                                     << " message-dependent bytes in the " << used
                                     << " bytes of stack used, down to rsp - " << deepest;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, StackHygiene, ::testing::ValuesIn(all_libraries()),
                         [](const auto &info) { return row_name(info.param); });

}  // namespace
}  // namespace vaktest
