// SPDX-License-Identifier: MIT OR Apache-2.0
// No secret left behind on the stack: CryptHash of two different messages of
// the same length (and libvak's calls), each run from the same stack depth
// on an identical machine, must leave the dead stack below the caller byte
// for byte the same.
// A byte that differs depends on the message (the permutation's spills of
// state lanes, a copy of a block).
//
// The call runs through the calling-contract trampoline on a private stack,
// which valgrind takes for an unannounced stack switch; it is left out there
// with the other trampoline tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "abi_call.hpp"
#include "labels.hpp"
#include "library.hpp"
#include "util.hpp"
#include "vak/hash.h"

// A sanitizer changes the depth and the contents of the stack.
VAK_TEST_LABELS("fast");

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
                return abi::stack_after_call(reinterpret_cast<const void *>(lib.crypt_hash),
                                             {abi::arg32(static_cast<uint32_t>(hashbitlen)),
                                              abi::arg64(msg.data()), abi::arg64(bits),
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

// The same for libvak on each of its code paths: vak_hash_many (the lanes'
// working set, the one-step engines' rows, whatever the engines spilled),
// vak_hash, and the many-hasher calls.
class LibvakStackHygiene : public ::testing::TestWithParam<std::string> {};

std::vector<std::string> libvak_paths() {
    std::vector<std::string> paths;
    for (size_t i = 0; const char *name = vak_implementation_name(i); ++i) paths.push_back(name);
    return paths;
}

// A batch that takes every route: messages of one step (with one left over
// for the lanes), lanes refilled while a long message runs on, a lane
// handed back to the flavour, squeezing for the long digests; and the long
// message alone through vak_hash.
TEST_P(LibvakStackHygiene, LeavesNoMessageDependentBytes) {
    const std::string path = GetParam();
    if (vak_implementation_available(path.c_str()) != 1)
        GTEST_SKIP() << "this processor does not run " << path;
    ASSERT_EQ(vak_select_implementation(path.c_str()), VAK_OK);
    std::mt19937_64 rng(78);
    for (vak_algorithm alg : {VAK1280_512, VAK1536_512, VAK1280_1024}) {
        const size_t rate = vak_block_size(alg), d = vak_digest_size(alg);
        std::vector<size_t> lengths;
        for (size_t i = 0; i < 9; ++i) lengths.push_back(i * rate / 9);
        for (size_t n : {40 * rate + 3, rate, rate + 1, 2 * rate - 1, 3 * rate + 5, size_t{0}, size_t{64}})
            lengths.push_back(n);
        const size_t alone = 9;  // the long one
        // The same buffers both times, and no allocation between the calls
        // (the private stack then lies at the same address), so that only
        // the messages' contents differ.
        std::vector<Bytes> messages, contents_a, contents_b;
        std::vector<const void *> pointers;
        for (size_t n : lengths) {
            messages.push_back(Bytes(n));
            contents_a.push_back(random_bytes(rng, n));
            contents_b.push_back(random_bytes(rng, n));
        }
        for (const Bytes &m : messages) pointers.push_back(m.data());
        // What a call gives: the digests, and the hashers after it.
        Bytes digests(lengths.size() * d), digests_a(digests.size() + lengths.size() * sizeof(vak_hasher)),
            digests_b(digests_a.size());
        // Hashers for the many-hasher calls, of the same algorithm, each
        // fed half its message first (so most enter with bytes buffered),
        // then the many-hasher update gives every message whole.
        std::vector<vak_hasher> hashers(lengths.size());
        const std::vector<size_t> equal(lengths.size(), 64);
        std::vector<vak_hasher *> hasher_pointers;
        for (vak_hasher &h : hashers) hasher_pointers.push_back(&h);
        auto fed = [&](bool whole) {
            for (size_t i = 0; i < hashers.size(); ++i) {
                ASSERT_EQ(vak_hasher_init(&hashers[i], alg), VAK_OK);
                ASSERT_EQ(vak_hasher_update(&hashers[i], pointers[i], whole ? lengths[i] : lengths[i] / 2),
                          VAK_OK);
            }
        };
        struct Call {
            const char *name;
            const void *fn;
            std::vector<abi::Arg> args;
            std::function<void()> prepare = [] {};
        };
        const Call calls[] = {
            {"vak_hash_many",
             reinterpret_cast<const void *>(&vak_hash_many),
             {abi::arg32(static_cast<uint32_t>(alg)), abi::arg64(uint64_t{lengths.size()}),
              abi::arg64(pointers.data()), abi::arg64(lengths.data()), abi::arg64(digests.data()),
              abi::arg64(uint64_t{d})}},
            {"vak_hash",
             reinterpret_cast<const void *>(&vak_hash),
             {abi::arg32(static_cast<uint32_t>(alg)), abi::arg64(pointers[alone]),
              abi::arg64(uint64_t{lengths[alone]}), abi::arg64(digests.data()), abi::arg64(uint64_t{d})}},
            {"vak_hasher_update_many",
             reinterpret_cast<const void *>(&vak_hasher_update_many),
             {abi::arg64(hasher_pointers.data()), abi::arg64(uint64_t{lengths.size()}),
              abi::arg64(pointers.data()), abi::arg64(lengths.data())},
             [&] { fed(false); }},
            // Pieces of one length, that no lane leaves early.
            {"vak_hasher_update_many, equal pieces",
             reinterpret_cast<const void *>(&vak_hasher_update_many),
             {abi::arg64(hasher_pointers.data()), abi::arg64(uint64_t{lengths.size()}),
              abi::arg64(pointers.data()), abi::arg64(equal.data())},
             [&] { fed(false); }},
            {"vak_hasher_final_many",
             reinterpret_cast<const void *>(&vak_hasher_final_many),
             {abi::arg64(hasher_pointers.data()), abi::arg64(uint64_t{lengths.size()}),
              abi::arg64(digests.data()), abi::arg64(uint64_t{d})},
             [&] { fed(true); }},
        };
        for (const Call &call : calls) {
            auto dead = [&](const std::vector<Bytes> &contents, Bytes &out) {
                for (size_t i = 0; i < messages.size(); ++i)
                    std::copy(contents[i].begin(), contents[i].end(), messages[i].begin());
                call.prepare();
                Bytes stack = abi::stack_after_call(call.fn, call.args, 5, 0xA5);
                std::copy(digests.begin(), digests.end(), out.begin());
                std::memcpy(out.data() + digests.size(), hashers.data(), hashers.size() * sizeof(vak_hasher));
                return stack;
            };
            // The first call in a process takes a one-time route (CPUID,
            // for the vector registers to clear) that leaves other, public
            // bytes: a call first, so that the two compared take one route.
            dead(contents_b, digests_b);
            const Bytes sa = dead(contents_a, digests_a), sb = dead(contents_b, digests_b);
            ASSERT_NE(digests_a, digests_b);
            std::size_t differing = 0, deepest = 0;
            for (std::size_t i = 0; i < sa.size(); ++i)
                if (sa[i] != sb[i]) {
                    ++differing;
                    deepest = std::max(deepest, sa.size() - i);
                }
            EXPECT_EQ(differing, 0u) << call.name << ", " << vak_algorithm_name(alg) << ": " << differing
                                     << " message-dependent bytes, down to rsp - " << deepest;
        }
    }
    ASSERT_EQ(vak_select_implementation("auto"), VAK_OK);
}

INSTANTIATE_TEST_SUITE_P(LibvakPaths, LibvakStackHygiene, ::testing::ValuesIn(libvak_paths()),
                         [](const auto &info) {
                             std::string n = info.param;
                             for (char &c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
}  // namespace vaktest
