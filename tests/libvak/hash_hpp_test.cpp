// SPDX-License-Identifier: MIT OR Apache-2.0
// <vak/hash.hpp>, built once as C++17 and once as C++20, against the C calls
// of <vak/hash.h> it wraps: one-shot digests of every algorithm, a hasher
// that gives its digest without ending, forks when copied and wipes itself,
// the many-message call, and errors thrown with libvak's code and text.
#include <vak/hash.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

static_assert(std::is_base_of_v<std::runtime_error, vak::error>);
static_assert(std::is_same_v<decltype(vak::hash<VAK1536_512>("abc")), std::array<unsigned char, 64>>);
static_assert(std::is_copy_constructible_v<vak::hasher> && std::is_copy_assignable_v<vak::hasher>);

Bytes c_hash(vak_algorithm alg, std::string_view m) {
    Bytes out(vak_digest_size(alg));
    EXPECT_EQ(vak_hash(alg, m.data(), m.size(), out.data(), out.size()), VAK_OK);
    return out;
}

template <std::size_t N>
Bytes bytes(const std::array<unsigned char, N> &a) {
    return Bytes(a.begin(), a.end());
}

std::string hex(const Bytes &b) {
    std::string s;
    char two[3];
    for (unsigned char c : b) {
        std::snprintf(two, sizeof two, "%02x", c);
        s += two;
    }
    return s;
}

const std::string kLong(1000, 'q');  // several blocks of every algorithm

template <vak_algorithm A>
void check_one_shot() {
    SCOPED_TRACE(vak_algorithm_name(A));
    static_assert(vak::digest_size(A) == std::tuple_size_v<vak::digest<A>>);
    EXPECT_EQ(vak::digest_size(A), vak_digest_size(A));
    for (std::string_view m : {std::string_view(), std::string_view("abc"), std::string_view(kLong)}) {
        EXPECT_EQ(bytes(vak::hash<A>(m)), c_hash(A, m));
        EXPECT_EQ(bytes(vak::hash<A>(m.data(), m.size())), c_hash(A, m));
    }
}

template <vak_algorithm... As>
void check_one_shot_all(std::integer_sequence<vak_algorithm, As...>) {
    (check_one_shot<As>(), ...);
}

TEST(HashHpp, OneShotEveryAlgorithm) {
    check_one_shot_all(std::integer_sequence<vak_algorithm, VAK1280_512, VAK1280_768, VAK1280_1024,
                                             VAK1536_512, VAK1536_768, VAK1536_1024>{});
    EXPECT_EQ(vak::digest_size(static_cast<vak_algorithm>(0)), 0u);
}

TEST(HashHpp, HasherStreamsAndGivesDigestsWithoutEnding) {
    for (vak_algorithm alg : {VAK1280_512, VAK1536_1024}) {
        vak::hasher h(alg);
        EXPECT_EQ(h.algorithm(), alg);
        EXPECT_EQ(h.digest(), c_hash(alg, ""));
        h.update(kLong.data(), 300).update(std::string_view(kLong).substr(300, 1));
        EXPECT_EQ(h.digest(), c_hash(alg, kLong.substr(0, 301)));
        h.update(std::string_view(kLong).substr(301));
        EXPECT_EQ(h.digest(), c_hash(alg, kLong));
        EXPECT_EQ(h.digest(), c_hash(alg, kLong));  // asking twice changes nothing
        EXPECT_EQ(h.hexdigest(), hex(c_hash(alg, kLong)));
        h.reset();
        EXPECT_EQ(h.update("abc").digest(), c_hash(alg, "abc"));
    }
}

TEST(HashHpp, CopiesFork) {
    vak::hasher a(VAK1280_768);
    a.update("ab");
    vak::hasher b = a;
    a.update("c");
    b.update("x");
    EXPECT_EQ(a.digest(), c_hash(VAK1280_768, "abc"));
    EXPECT_EQ(b.digest(), c_hash(VAK1280_768, "abx"));
    vak::hasher c(VAK1536_512);
    c = a;  // takes the algorithm along
    EXPECT_EQ(c.algorithm(), VAK1280_768);
    c.update("d");
    EXPECT_EQ(c.digest(), c_hash(VAK1280_768, "abcd"));
    EXPECT_EQ(a.digest(), c_hash(VAK1280_768, "abc"));
}

TEST(HashHpp, BitsThenOnlyTheDigest) {
    const unsigned char bits[] = {0xA0};  // the three bits 1 0 1
    Bytes want(64);
    ASSERT_EQ(vak_hash_bits(VAK1280_512, bits, 3, want.data(), want.size()), VAK_OK);
    vak::hasher h(VAK1280_512);
    h.update_bits(bits, 3);
    EXPECT_EQ(h.digest(), want);
    try {
        h.update("more");
        FAIL() << "an update after a partial byte was taken";
    } catch (const vak::error &e) {
        EXPECT_EQ(e.code(), VAK_E_STATE);
        EXPECT_STREQ(e.what(), vak_strerror(VAK_E_STATE));
    }
    EXPECT_EQ(h.digest(), want);  // the refused update changed nothing
}

TEST(HashHpp, UnknownAlgorithmThrows) {
    try {
        vak::hasher h(static_cast<vak_algorithm>(99));
        FAIL() << "algorithm 99 was taken";
    } catch (const vak::error &e) {
        EXPECT_EQ(e.code(), VAK_E_ALGORITHM);
        EXPECT_STREQ(e.what(), vak_strerror(VAK_E_ALGORITHM));
    }
}

TEST(HashHpp, HashManyEqualsOneAtATime) {
    const std::vector<std::string_view> messages = {"", "abc", kLong, std::string_view(kLong).substr(7)};
    const auto digests = vak::hash_many<VAK1536_768>(messages);
    ASSERT_EQ(digests.size(), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i)
        EXPECT_EQ(bytes(digests[i]), c_hash(VAK1536_768, messages[i])) << "message " << i;
    EXPECT_TRUE(vak::hash_many<VAK1280_512>({}).empty());
    EXPECT_EQ(bytes(vak::hash_many<VAK1280_1024>({"abc"}).at(0)), c_hash(VAK1280_1024, "abc"));
}

#if __cplusplus >= 202002L
TEST(HashHpp, UpdateTakesABytesSpan) {
    const std::string text = "abc";
    vak::hasher h(VAK1536_1024);
    h.update(std::as_bytes(std::span(text)));
    EXPECT_EQ(h.digest(), c_hash(VAK1536_1024, text));
}
#endif

// The destructor clears the state: after it, the hasher's storage holds no
// byte of the message or of the state, where the live hasher held many.
TEST(HashHpp, DestructorWipes) {
    alignas(vak::hasher) unsigned char storage[sizeof(vak::hasher)];
    std::memset(storage, 0, sizeof storage);
    auto *h = new (storage) vak::hasher(VAK1280_512);
    h->update(kLong.data(), 100);  // whole blocks and a buffered tail
    const auto nonzero = [&] {
        return std::count_if(std::begin(storage), std::end(storage), [](unsigned char c) { return c != 0; });
    };
    EXPECT_GT(nonzero(), 100);
    h->~hasher();
    // The storage outlives the object; the barrier makes the compiler read
    // what is in memory rather than take the ended object for undefined.
    __asm__ __volatile__("" : : "r"(storage) : "memory");
    EXPECT_LE(nonzero(), static_cast<std::ptrdiff_t>(sizeof storage - VAK_HASHER_BYTES));
}

}  // namespace
