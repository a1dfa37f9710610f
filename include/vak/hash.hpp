// SPDX-License-Identifier: MIT OR Apache-2.0
//
// libvak for C++17 and C++20: the calls of <vak/hash.h> with errors thrown
// as vak::error, digests returned by value, and a hasher that wipes itself.
// Header-only; link libvak as for <vak/hash.h> (-lvak, Vak::vak).
//
//     auto d = vak::hash<VAK1536_512>("abc");        // std::array<unsigned char, 64>
//
//     vak::hasher h(VAK1280_512);
//     h.update(part1).update(part2, n2);
//     std::string hex = h.hexdigest();               // h may take more input
//
// A hasher is copyable (the copy forks the hash) and clears its state when
// destroyed.  Every call that libvak refuses throws vak::error, whose code()
// is the VAK_E_ code and whose what() is vak_strerror's text.
#ifndef VAK_HASH_HPP
#define VAK_HASH_HPP

#include <vak/hash.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#if __cplusplus >= 202002L && defined(__has_include)
#if __has_include(<span>)
#include <span>
#define VAK_HASH_HPP_SPAN 1
#endif
#endif

namespace vak {

// A call that libvak refused.
class error : public std::runtime_error {
public:
    explicit error(int code) : std::runtime_error(vak_strerror(code)), code_(code) {}
    // The libvak return code, one of the negative VAK_E_ codes.
    int code() const noexcept { return code_; }

private:
    int code_;
};

namespace detail {

inline void check(int rc) {
    if (rc != VAK_OK) throw error(rc);
}

}  // namespace detail

// The digest size in bytes of A, when compiling; 0 for a value that names
// no algorithm.  (vak_digest_size gives the same at run time.)
constexpr std::size_t digest_size(vak_algorithm alg) noexcept {
    switch (alg) {
    case VAK1280_512:
    case VAK1536_512: return 64;
    case VAK1280_768:
    case VAK1536_768: return 96;
    case VAK1280_1024:
    case VAK1536_1024: return 128;
    }
    return 0;
}

// The digest of algorithm A.
template <vak_algorithm A>
using digest = std::array<unsigned char, digest_size(A)>;

// One-shot digests of n bytes at data, or of the bytes of text.
template <vak_algorithm A>
digest<A> hash(const void *data, std::size_t n) {
    static_assert(digest_size(A) != 0, "not a vak_algorithm");
    digest<A> out;
    detail::check(vak_hash(A, data, n, out.data(), out.size()));
    return out;
}

template <vak_algorithm A>
digest<A> hash(std::string_view text) {
    return hash<A>(text.data(), text.size());
}

// The digests of many messages, in their order, hashed side by side where
// the code path can (vak_hash_many).
template <vak_algorithm A>
std::vector<digest<A>> hash_many(const std::string_view *messages, std::size_t count) {
    static_assert(digest_size(A) != 0, "not a vak_algorithm");
    std::vector<const void *> data(count);
    std::vector<std::size_t> sizes(count);
    for (std::size_t i = 0; i < count; ++i) {
        data[i] = messages[i].data();
        sizes[i] = messages[i].size();
    }
    std::vector<unsigned char> flat(count * digest_size(A));
    detail::check(vak_hash_many(A, count, data.data(), sizes.data(), flat.data(), digest_size(A)));
    std::vector<digest<A>> out(count);
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = 0; j < digest_size(A); ++j) out[i][j] = flat[i * digest_size(A) + j];
    return out;
}

template <vak_algorithm A>
std::vector<digest<A>> hash_many(const std::vector<std::string_view> &messages) {
    return hash_many<A>(messages.data(), messages.size());
}

// A hash in progress over vak_hasher.
class hasher {
public:
    explicit hasher(vak_algorithm alg) : alg_(alg) { detail::check(vak_hasher_init(&h_, alg)); }
    hasher(const hasher &) = default;
    hasher &operator=(const hasher &) = default;
    ~hasher() { vak_hasher_wipe(&h_); }

    vak_algorithm algorithm() const noexcept { return alg_; }

    hasher &update(const void *data, std::size_t n) {
        detail::check(vak_hasher_update(&h_, data, n));
        return *this;
    }
    hasher &update(std::string_view text) { return update(text.data(), text.size()); }
#ifdef VAK_HASH_HPP_SPAN
    hasher &update(std::span<const std::byte> bytes) { return update(bytes.data(), bytes.size()); }
#endif
    // The first nbits bits of data, from the most significant end of each
    // byte; after a count that is not a multiple of 8 only digest() and
    // hexdigest() may follow.
    hasher &update_bits(const void *data, std::uint64_t nbits) {
        detail::check(vak_hasher_update_bits(&h_, data, nbits));
        return *this;
    }

    // The digest of what was added so far; the hasher goes on as it was.
    std::vector<unsigned char> digest() const {
        vak_hasher end = h_;
        std::vector<unsigned char> out(vak_digest_size(alg_));
        const int rc = vak_hasher_final(&end, out.data(), out.size());
        vak_hasher_wipe(&end);
        detail::check(rc);
        return out;
    }

    // digest() in lower-case hexadecimal.
    std::string hexdigest() const {
        static const char hex[] = "0123456789abcdef";
        std::string text;
        for (const unsigned char byte : digest()) {
            text += hex[byte >> 4];
            text += hex[byte & 15];
        }
        return text;
    }

    // Starts again with no input, with the same algorithm.
    void reset() { detail::check(vak_hasher_init(&h_, alg_)); }

private:
    vak_algorithm alg_;
    vak_hasher h_;
};

}  // namespace vak

#undef VAK_HASH_HPP_SPAN
#endif
