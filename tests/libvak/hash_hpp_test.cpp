// SPDX-License-Identifier: MIT OR Apache-2.0
// <vak/hash.hpp>, built once as C++17 and once as C++20, against the C calls
// of <vak/hash.h> it wraps: one-shot digests of every algorithm, the two
// hashers (algorithm fixed when compiling, or chosen at run time) that give
// their digest without ending, fork when copied and wipe themselves, the
// many-message and many-hasher calls, errors thrown with libvak's code and
// text, and in C++20 any range of bytes wherever bytes are taken.
#include <vak/hash.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <new>
#if __cplusplus >= 202002L
#include <ranges>
#include <span>
#endif
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "labels.hpp"

VAK_TEST_LABELS("fast sanitizer-safe");

namespace {

using Bytes = std::vector<unsigned char>;

static_assert(std::is_base_of_v<std::runtime_error, vak::error>);
static_assert(std::is_same_v<decltype(vak::hash<VAK1536_512>("abc")), std::array<unsigned char, 64>>);
static_assert(std::is_copy_constructible_v<vak::hasher> && std::is_copy_assignable_v<vak::hasher>);
static_assert(std::is_copy_constructible_v<vak::basic_hasher<VAK1280_512>> &&
              std::is_copy_assignable_v<vak::basic_hasher<VAK1280_512>>);
// basic_hasher's digest and vak::hash's are one type, so they compare.
static_assert(std::is_same_v<decltype(vak::basic_hasher<VAK1280_768>().digest()),
                             decltype(vak::hash<VAK1280_768>("abc"))>);
static_assert(vak::basic_hasher<VAK1536_1024>::algorithm() == VAK1536_1024);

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
        vak::basic_hasher<A> h;
        EXPECT_EQ(h.update(m).digest(), vak::hash<A>(m));
        EXPECT_EQ(h.hexdigest(), hex(c_hash(A, m)));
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

// basic_hasher as vak::hasher: streaming, a digest that does not end it,
// reset, forks, bits, and a refused call that changes nothing.
TEST(HashHpp, BasicHasherStreamsForksAndResets) {
    vak::basic_hasher<VAK1536_768> h;
    h.update(kLong.data(), 300).update(std::string_view(kLong).substr(300, 1));
    EXPECT_EQ(bytes(h.digest()), c_hash(VAK1536_768, kLong.substr(0, 301)));
    vak::basic_hasher<VAK1536_768> fork = h;
    h.update(std::string_view(kLong).substr(301));
    EXPECT_EQ(h.digest(), vak::hash<VAK1536_768>(kLong));
    fork.update("x");
    EXPECT_EQ(bytes(fork.digest()), c_hash(VAK1536_768, kLong.substr(0, 301) + "x"));
    fork = h;
    EXPECT_EQ(fork.digest(), h.digest());
    h.reset();
    EXPECT_EQ(h.digest(), vak::hash<VAK1536_768>(""));

    const unsigned char bits[] = {0xA0};  // the three bits 1 0 1
    Bytes want(96);
    ASSERT_EQ(vak_hash_bits(VAK1536_768, bits, 3, want.data(), want.size()), VAK_OK);
    h.update_bits(bits, 3);
    EXPECT_EQ(bytes(h.digest()), want);
    try {
        h.update("more");
        FAIL() << "an update after a partial byte was taken";
    } catch (const vak::error &e) {
        EXPECT_EQ(e.code(), VAK_E_STATE);
    }
    EXPECT_EQ(bytes(h.digest()), want);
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
    volatile int ninety_nine = 99;  // a value read at run time: no conversion warning
    try {
        vak::hasher h(static_cast<vak_algorithm>(ninety_nine));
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

// The many-hasher calls over hashers in different states (fresh, with a
// buffered tail, past several blocks), of mixed algorithms for vak::hasher:
// each hasher ends as its own update would leave it, and digest_many gives
// each one's digest() without ending any.
TEST(HashHpp, UpdateManyAndDigestManyEqualOneAtATime) {
    vak::hasher a(VAK1280_512), b(VAK1536_512), c(VAK1280_512);
    b.update(kLong.data(), 7);
    c.update(kLong.data(), 500);
    vak::hasher *const hs[] = {&a, &b, &c};
    const std::string_view pieces[] = {std::string_view(kLong), "", std::string_view(kLong).substr(0, 89)};
    vak::update_many(hs, 3, pieces);
    const std::vector<Bytes> want = {c_hash(VAK1280_512, kLong), c_hash(VAK1536_512, kLong.substr(0, 7)),
                                     c_hash(VAK1280_512, kLong.substr(0, 500) + kLong.substr(0, 89))};
    const vak::hasher *const cs[] = {&a, &b, &c};
    EXPECT_EQ(vak::digest_many(cs, 3), want);
    EXPECT_EQ(a.digest(), want[0]);  // not ended: they go on
    a.update("x");
    EXPECT_EQ(a.digest(), c_hash(VAK1280_512, kLong + "x"));

    vak::basic_hasher<VAK1536_1024> p, q;
    q.update("ab");
    vak::basic_hasher<VAK1536_1024> *const ps[] = {&p, &q};
    const std::string_view more[] = {"abc", "c"};
    vak::update_many(ps, 2, more);
    const vak::basic_hasher<VAK1536_1024> *const cps[] = {&p, &q};
    const auto digests = vak::digest_many(cps, 2);
    static_assert(std::is_same_v<decltype(digests), const std::vector<vak::digest<VAK1536_1024>>>);
    ASSERT_EQ(digests.size(), 2u);
    EXPECT_EQ(digests[0], vak::hash<VAK1536_1024>("abc"));
    EXPECT_EQ(digests[1], vak::hash<VAK1536_1024>("abc"));
    EXPECT_TRUE(vak::digest_many(cps, 0).empty());
}

// Refused many-hasher calls throw libvak's code and change no hasher.
TEST(HashHpp, ManyHasherRefusalsChangeNothing) {
    vak::hasher a(VAK1280_512), b(VAK1280_768), partial(VAK1280_512);
    a.update("a");
    const unsigned char bits[] = {0x80};
    partial.update_bits(bits, 1);
    const Bytes a_before = a.digest(), partial_before = partial.digest();
    const std::string_view two[] = {"x", "y"};
    const struct {
        const char *what;
        std::vector<vak::hasher *> hashers;
        int code;
    } cases[] = {
        {"the same hasher twice", {&a, &a}, VAK_E_OVERLAP},
        {"a hasher after a partial byte", {&a, &partial}, VAK_E_STATE},
        {"a null hasher", {&a, nullptr}, VAK_E_NULL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            vak::update_many(c.hashers.data(), c.hashers.size(), two);
            FAIL() << "taken";
        } catch (const vak::error &e) {
            EXPECT_EQ(e.code(), c.code);
        }
        EXPECT_EQ(a.digest(), a_before);
        EXPECT_EQ(partial.digest(), partial_before);
    }
    const vak::hasher *const sizes[] = {&a, &b};  // 64 and 96 bytes
    try {
        (void)vak::digest_many(sizes, 2);
        FAIL() << "digests of two sizes taken";
    } catch (const vak::error &e) {
        EXPECT_EQ(e.code(), VAK_E_OUTLEN);
    }
    EXPECT_EQ(a.digest(), a_before);
}

#if __cplusplus >= 202002L
TEST(HashHpp, UpdateTakesABytesSpan) {
    const std::string text = "abc";
    vak::hasher h(VAK1536_1024);
    h.update(std::as_bytes(std::span(text)));
    EXPECT_EQ(h.digest(), c_hash(VAK1536_1024, text));
}

// Bytes taken by the C++20 forms, each against the C call on the same bytes.
// Text (literals, std::string) is its characters, without a terminating NUL;
// a character array that is not text (std::array<char, N>) is all N.
TEST(HashHpp, AnyContiguousByteRange) {
    constexpr auto A = VAK1280_1024;
    const std::vector<unsigned char> uc(kLong.begin(), kLong.end());
    const std::vector<std::byte> by(reinterpret_cast<const std::byte *>(kLong.data()),
                                    reinterpret_cast<const std::byte *>(kLong.data()) + 200);
    const std::vector<std::uint8_t> u8(kLong.begin(), kLong.begin() + 89);
    const std::array<char, 4> chars = {'a', 'b', 'c', '\0'};
    const std::u8string utf8 = u8"abc";
    const std::vector<signed char> sc(3, 'q');
    EXPECT_EQ(bytes(vak::hash<A>(uc)), c_hash(A, kLong));
    EXPECT_EQ(bytes(vak::hash<A>(by)), c_hash(A, kLong.substr(0, 200)));
    EXPECT_EQ(bytes(vak::hash<A>(std::span(by))), c_hash(A, kLong.substr(0, 200)));
    EXPECT_EQ(bytes(vak::hash<A>(std::as_bytes(std::span(uc)))), c_hash(A, kLong));
    EXPECT_EQ(bytes(vak::hash<A>(u8)), c_hash(A, kLong.substr(0, 89)));
    EXPECT_EQ(bytes(vak::hash<A>(chars)), c_hash(A, std::string_view("abc\0", 4)));
    EXPECT_EQ(bytes(vak::hash<A>(utf8)), c_hash(A, "abc"));
    EXPECT_EQ(bytes(vak::hash<A>(sc)), c_hash(A, "qqq"));
    EXPECT_EQ(bytes(vak::hash<A>("abc")), c_hash(A, "abc"));
    EXPECT_EQ(bytes(vak::hash<A>(std::string("abc"))), c_hash(A, "abc"));
    EXPECT_EQ(bytes(vak::hash<A>(std::vector<unsigned char>())), c_hash(A, ""));

    vak::basic_hasher<A> b;
    vak::hasher h(A);
    b.update(uc).update(std::span(by).first(1));
    h.update(uc).update(std::span(by).first(1));
    EXPECT_EQ(bytes(b.digest()), c_hash(A, kLong + kLong.substr(0, 1)));
    EXPECT_EQ(h.digest(), c_hash(A, kLong + kLong.substr(0, 1)));
}

// What is not bytes in one piece of memory does not compile.
template <class T>
constexpr bool hashable = requires(const T &t) {
    vak::hash<VAK1280_512>(t);
};
template <class T>
constexpr bool hashable_many = requires(const T &t) {
    vak::hash_many<VAK1280_512>(t);
};
static_assert(hashable<std::vector<unsigned char>> && hashable<std::span<const std::byte>>);
static_assert(!hashable<std::vector<int>> && !hashable<std::list<char>> && !hashable<std::vector<char16_t>>);
static_assert(hashable_many<std::vector<std::vector<unsigned char>>> &&
              hashable_many<std::list<std::string>>);
static_assert(!hashable_many<std::vector<std::list<char>>> && !hashable_many<std::vector<int>>);

TEST(HashHpp, HashManyOfAnyRangeOfMessages) {
    constexpr auto A = VAK1536_512;
    const std::vector<std::string> texts = {"", "abc", kLong, kLong.substr(3, 121)};
    std::vector<std::vector<unsigned char>> vv;
    for (const auto &t : texts) vv.emplace_back(t.begin(), t.end());
    const std::list<std::string> listed(texts.begin(), texts.end());
    std::vector<std::vector<vak::digest<A>>> got = {vak::hash_many<A>(vv), vak::hash_many<A>(texts),
                                                    vak::hash_many<A>(listed)};
#if !defined(__clang__) || __clang_major__ >= 15  // clang 14 cannot build libstdc++ 12's views
    const auto spans = vv | std::views::transform([](const auto &v) { return std::as_bytes(std::span(v)); });
    got.push_back(vak::hash_many<A>(spans));  // a view of spans: prvalues that point into vv
#endif
    for (const auto &digests : got) {
        ASSERT_EQ(digests.size(), texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(bytes(digests[i]), c_hash(A, texts[i])) << "message " << i;
    }
    EXPECT_TRUE(vak::hash_many<A>(std::vector<std::vector<std::byte>>()).empty());
}

// The many-hasher calls over ranges: hashers as objects or pointers, pieces
// of any bytes; unequal counts are refused before any work.
TEST(HashHpp, ManyHasherCallsOverRanges) {
    std::vector<vak::hasher> hs = {vak::hasher(VAK1280_768), vak::hasher(VAK1536_768)};
    hs[1].update("ab");
    const std::vector<std::vector<unsigned char>> pieces = {{'a', 'b', 'c'}, {'c'}};
    vak::update_many(hs, pieces);
    EXPECT_EQ(vak::digest_many(hs),
              (std::vector<Bytes>{c_hash(VAK1280_768, "abc"), c_hash(VAK1536_768, "abc")}));

    vak::basic_hasher<VAK1280_512> p, q;
    const std::vector<vak::basic_hasher<VAK1280_512> *> ptrs = {&p, &q};
    vak::update_many(ptrs, std::vector<std::string_view>{kLong, "x"});
    const auto digests = vak::digest_many(ptrs);
    ASSERT_EQ(digests.size(), 2u);
    EXPECT_EQ(digests[0], vak::hash<VAK1280_512>(kLong));
    EXPECT_EQ(digests[1], vak::hash<VAK1280_512>("x"));

    EXPECT_THROW(vak::update_many(ptrs, std::vector<std::string_view>{"only one"}), std::invalid_argument);
    EXPECT_EQ(p.digest(), vak::hash<VAK1280_512>(kLong));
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
