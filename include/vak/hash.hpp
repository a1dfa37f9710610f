// SPDX-License-Identifier: MIT OR Apache-2.0
//
// libvak for C++17 and C++20: the calls of <vak/hash.h> with errors thrown
// as vak::error, digests returned by value, and hashers that wipe themselves.
// Header-only; link libvak as for <vak/hash.h> (-lvak, Vak::vak).
//
//     auto d = vak::hash<VAK1536_512>("abc");        // vak::digest<VAK1536_512>
//
//     vak::basic_hasher<VAK1536_512> b;              // the algorithm fixed when compiling
//     b.update(part1).update(part2, n2);
//     bool same = b.digest() == d;                   // the same type as vak::hash gives
//
//     vak::hasher h(VAK1280_512);                    // the algorithm chosen at run time
//     std::string hex = h.hexdigest();               // h may take more input
//
// C++20 adds any contiguous range of byte-sized elements (char, signed char,
// unsigned char, std::byte, std::uint8_t, char8_t) wherever bytes are taken:
//
//     std::vector<std::vector<unsigned char>> files = ...;
//     auto digests = vak::hash_many<VAK1280_512>(files);
//
// Hashers are copyable (the copy forks the hash) and clear their state when
// destroyed.  Every call that libvak refuses throws vak::error, whose code()
// is the VAK_E_ code and whose what() is vak_strerror's text.
#ifndef VAK_HASH_HPP
#define VAK_HASH_HPP

#include <vak/hash.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>
#if __cplusplus >= 202002L && defined(__has_include)
#if __has_include(<span>) && __has_include(<ranges>) && __has_include(<concepts>)
#include <concepts>
#include <ranges>
#include <span>
#if defined(__cpp_lib_span) && defined(__cpp_lib_ranges) && defined(__cpp_lib_concepts)
#define VAK_HASH_HPP_RANGES 1
#endif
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

// The digest of algorithm A: what vak::hash<A> and basic_hasher<A>::digest
// return.
template <vak_algorithm A>
using digest = std::array<unsigned char, digest_size(A)>;

namespace detail {

inline void check(int rc) {
    if (rc != VAK_OK) throw error(rc);
}

inline std::string to_hex(const unsigned char *bytes, std::size_t n) {
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 15];
    }
    return text;
}

// The state every hasher wraps: created, copied and wiped here, reached by
// the many-hasher calls through state().
class hasher_core {
public:
    hasher_core(const hasher_core &) = default;
    hasher_core &operator=(const hasher_core &) = default;

protected:
    explicit hasher_core(vak_algorithm alg) { check(vak_hasher_init(&h_, alg)); }
    ~hasher_core() { vak_hasher_wipe(&h_); }

    void add(const void *data, std::size_t n) { check(vak_hasher_update(&h_, data, n)); }
    void add_bits(const void *data, std::uint64_t nbits) { check(vak_hasher_update_bits(&h_, data, nbits)); }
    void restart(vak_algorithm alg) { check(vak_hasher_init(&h_, alg)); }
    // The digest of what was added so far, from a copy that is wiped after.
    void digest_to(unsigned char *out, std::size_t n) const {
        vak_hasher end = h_;
        const int rc = vak_hasher_final(&end, out, n);
        vak_hasher_wipe(&end);
        check(rc);
    }

private:
    friend vak_hasher *state(hasher_core &h) noexcept { return &h.h_; }
    friend const vak_hasher *state(const hasher_core &h) noexcept { return &h.h_; }

    vak_hasher h_;
};

#ifdef VAK_HASH_HPP_RANGES
// The element types taken as bytes.
template <class T>
concept byte_sized = std::same_as<T, char> || std::same_as<T, signed char> ||
    std::same_as<T, unsigned char> || std::same_as<T, std::byte> || std::same_as<T, char8_t>;

// Text: anything std::string_view takes (string literals and character
// arrays up to their first NUL, std::string).  Taken as its characters.
template <class M>
concept text = std::is_convertible_v<const M &, std::string_view>;

// Bytes in one piece of memory, other than text.
template <class R>
concept byte_range =
    !text<R> && std::ranges::contiguous_range<const R> && std::ranges::sized_range<const R> &&
    byte_sized<std::remove_cv_t<std::ranges::range_value_t<const R>>>;

template <class M>
concept message = text<std::remove_cvref_t<M>> || byte_range<std::remove_cvref_t<M>>;

// A range's elements outlive the walk over it: the messages' addresses are
// collected first and read afterwards.
template <class Ref>
concept lasting = std::is_lvalue_reference_v<Ref> || std::ranges::borrowed_range<Ref> ||
    std::is_pointer_v<std::remove_cvref_t<Ref>>;

template <class M>
std::pair<const void *, std::size_t> bytes_of(const M &m) {
    if constexpr (text<M>) {
        const std::string_view s = m;
        return {s.data(), s.size()};
    } else {
        return {std::ranges::data(m), std::ranges::size(m)};
    }
}
#endif

// The digests of count messages, laid out one after the other by libvak.
template <vak_algorithm A>
std::vector<digest<A>> hash_many(const std::vector<const void *> &data,
                                 const std::vector<std::size_t> &sizes) {
    constexpr std::size_t n = digest_size(A);
    const std::size_t count = data.size();
    std::vector<unsigned char> flat(count * n);
    check(vak_hash_many(A, count, data.data(), sizes.data(), flat.data(), n));
    std::vector<digest<A>> out(count);
    for (std::size_t i = 0; i < count; ++i) std::memcpy(out[i].data(), flat.data() + i * n, n);
    return out;
}

}  // namespace detail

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

#ifdef VAK_HASH_HPP_RANGES
// One-shot digests of bytes: a span, or any contiguous range of byte-sized
// elements (std::vector<unsigned char>, std::array<std::byte, N>, ...).
template <vak_algorithm A>
digest<A> hash(std::span<const std::byte> bytes) {
    return hash<A>(bytes.data(), bytes.size());
}

template <vak_algorithm A, detail::byte_range R>
digest<A> hash(const R &bytes) {
    return hash<A>(std::ranges::data(bytes), std::ranges::size(bytes));
}
#endif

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
    return detail::hash_many<A>(data, sizes);
}

template <vak_algorithm A>
std::vector<digest<A>> hash_many(const std::vector<std::string_view> &messages) {
    return hash_many<A>(messages.data(), messages.size());
}

#ifdef VAK_HASH_HPP_RANGES
// Any range of messages, each text or a contiguous range of bytes:
// std::vector<std::vector<unsigned char>>, std::list<std::string>, a view.
template <vak_algorithm A, std::ranges::forward_range Rs>
requires detail::message<std::ranges::range_reference_t<Rs>> &&
    detail::lasting<std::ranges::range_reference_t<Rs>>
        std::vector<digest<A>> hash_many(Rs &&messages) {
    static_assert(digest_size(A) != 0, "not a vak_algorithm");
    std::vector<const void *> data;
    std::vector<std::size_t> sizes;
    for (auto &&m : messages) {
        const auto [p, n] = detail::bytes_of(m);
        data.push_back(p);
        sizes.push_back(n);
    }
    return detail::hash_many<A>(data, sizes);
}
#endif

namespace detail {

// What both hashers do alike; Derived is the hasher, for the chained calls.
template <class Derived>
class hasher_base : public hasher_core {
public:
    Derived &update(const void *data, std::size_t n) {
        add(data, n);
        return self();
    }
    Derived &update(std::string_view text) { return update(text.data(), text.size()); }
#ifdef VAK_HASH_HPP_RANGES
    Derived &update(std::span<const std::byte> bytes) { return update(bytes.data(), bytes.size()); }
    template <byte_range R>
    Derived &update(const R &bytes) {
        return update(std::ranges::data(bytes), std::ranges::size(bytes));
    }
#endif
    // The first nbits bits of data, from the most significant end of each
    // byte; after a count that is not a multiple of 8 only digest() and
    // hexdigest() may follow.
    Derived &update_bits(const void *data, std::uint64_t nbits) {
        add_bits(data, nbits);
        return self();
    }

    // digest() in lower-case hexadecimal.
    std::string hexdigest() const {
        const auto d = static_cast<const Derived &>(*this).digest();
        return to_hex(d.data(), d.size());
    }

protected:
    using hasher_core::hasher_core;

private:
    Derived &self() noexcept { return static_cast<Derived &>(*this); }
};

}  // namespace detail

// A hash in progress of the algorithm A, fixed when compiling.
template <vak_algorithm A>
class basic_hasher : public detail::hasher_base<basic_hasher<A>> {
    static_assert(digest_size(A) != 0, "not a vak_algorithm");

public:
    using digest_type = ::vak::digest<A>;

    basic_hasher() : detail::hasher_base<basic_hasher<A>>(A) {}

    static constexpr vak_algorithm algorithm() noexcept { return A; }

    // The digest of what was added so far; the hasher goes on as it was.
    digest_type digest() const {
        digest_type out;
        this->digest_to(out.data(), out.size());
        return out;
    }

    // Starts again with no input.
    void reset() { this->restart(A); }
};

// A hash in progress, of an algorithm chosen at run time.
class hasher : public detail::hasher_base<hasher> {
public:
    using digest_type = std::vector<unsigned char>;

    explicit hasher(vak_algorithm alg) : hasher_base(alg), alg_(alg) {}

    vak_algorithm algorithm() const noexcept { return alg_; }

    // The digest of what was added so far; the hasher goes on as it was.
    digest_type digest() const {
        digest_type out(vak_digest_size(alg_));
        digest_to(out.data(), out.size());
        return out;
    }

    // Starts again with no input, with the same algorithm.
    void reset() { restart(alg_); }

private:
    vak_algorithm alg_;
};

// Many hashers at once (vak_hasher_update_many, vak_hasher_final_many):
// whole blocks of independent hashers go side by side through the lanes of
// the code path.  Hasher is vak::hasher or a vak::basic_hasher.
//
// update_many: hashers[i] takes pieces[i], for every i < count, exactly as
// hashers[i]->update(pieces[i]) would; the same hasher twice throws
// vak::error(VAK_E_OVERLAP), and a refused call changes no hasher.
template <class Hasher>
void update_many(Hasher *const hashers[], std::size_t count, const std::string_view pieces[]) {
    static_assert(std::is_base_of_v<detail::hasher_core, Hasher>, "not a vak hasher");
    std::vector<vak_hasher *> states(count);
    std::vector<const void *> data(count);
    std::vector<std::size_t> sizes(count);
    for (std::size_t i = 0; i < count; ++i) {
        states[i] = hashers[i] ? state(*hashers[i]) : nullptr;
        data[i] = pieces[i].data();
        sizes[i] = pieces[i].size();
    }
    detail::check(vak_hasher_update_many(states.data(), count, data.data(), sizes.data()));
}

namespace detail {

// The digests of the hashers whose states are given, from copies (the
// hashers go on as they were); every digest must have the size n.
template <class Digest>
std::vector<Digest> digest_many(const std::vector<const vak_hasher *> &states, std::size_t n) {
    const std::size_t count = states.size();
    struct copies {
        std::vector<vak_hasher> h;
        ~copies() {
            for (vak_hasher &c : h) vak_hasher_wipe(&c);
        }
    } ends{std::vector<vak_hasher>(count)};
    std::vector<vak_hasher *> at(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!states[i]) throw error(VAK_E_NULL);
        ends.h[i] = *states[i];
        at[i] = &ends.h[i];
    }
    std::vector<unsigned char> flat(count * n);
    check(vak_hasher_final_many(at.data(), count, flat.data(), n));
    std::vector<Digest> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char *d = flat.data() + i * n;
        if constexpr (std::is_same_v<Digest, std::vector<unsigned char>>) {
            out.emplace_back(d, d + n);
        } else {
            out.emplace_back();
            std::memcpy(out.back().data(), d, n);
        }
    }
    return out;
}

}  // namespace detail

// digest_many: the digests of hashers[0 .. count - 1], in order, as each
// one's digest() gives it, and like digest() it leaves the hashers as they
// were.  vak::hashers must share one digest size (else VAK_E_OUTLEN).
template <class Hasher>
std::vector<typename Hasher::digest_type> digest_many(const Hasher *const hashers[], std::size_t count) {
    static_assert(std::is_base_of_v<detail::hasher_core, Hasher>, "not a vak hasher");
    std::vector<const vak_hasher *> states(count);
    for (std::size_t i = 0; i < count; ++i) states[i] = hashers[i] ? state(*hashers[i]) : nullptr;
    const std::size_t n = count && hashers[0] ? vak_digest_size(hashers[0]->algorithm()) : 0;
    return detail::digest_many<typename Hasher::digest_type>(states, n);
}

#ifdef VAK_HASH_HPP_RANGES
namespace detail {

// A hasher, or a pointer to one, as a range of hashers gives it.
template <class H>
concept hasher_element =
    std::is_base_of_v<hasher_core, std::remove_cvref_t<std::remove_pointer_t<std::remove_cvref_t<H>>>>;

template <class H>
decltype(auto) deref(H &&h) {
    if constexpr (std::is_pointer_v<std::remove_cvref_t<H>>) {
        if (!h) throw error(VAK_E_NULL);
        return *h;
    } else {
        return std::forward<H>(h);
    }
}

}  // namespace detail

// The same over ranges: hashers as objects (std::vector<vak::hasher>) or
// pointers (std::vector<vak::basic_hasher<A> *>), pieces as hash_many takes
// messages.  Unequal counts throw std::invalid_argument before any work.
template <std::ranges::forward_range Hs, std::ranges::forward_range Ps>
requires detail::hasher_element<std::ranges::range_reference_t<Hs>> &&
    detail::message<std::ranges::range_reference_t<Ps>> && detail::lasting<std::ranges::range_reference_t<Ps>>
void update_many(Hs &&hashers, Ps &&pieces) {
    std::vector<vak_hasher *> states;
    std::vector<const void *> data;
    std::vector<std::size_t> sizes;
    for (auto &&h : hashers) states.push_back(state(detail::deref(h)));
    for (auto &&p : pieces) {
        const auto [d, n] = detail::bytes_of(p);
        data.push_back(d);
        sizes.push_back(n);
    }
    if (states.size() != data.size())
        throw std::invalid_argument("vak::update_many: not one piece per hasher");
    detail::check(vak_hasher_update_many(states.data(), states.size(), data.data(), sizes.data()));
}

template <std::ranges::forward_range Hs>
requires detail::hasher_element<std::ranges::range_reference_t<Hs>>
auto digest_many(Hs &&hashers) {
    using Hasher =
        std::remove_cvref_t<std::remove_pointer_t<std::remove_cvref_t<std::ranges::range_reference_t<Hs>>>>;
    std::vector<const vak_hasher *> states;
    std::size_t n = 0;
    for (auto &&h : hashers) {
        const Hasher &one = detail::deref(h);
        if (states.empty()) n = vak_digest_size(one.algorithm());
        states.push_back(state(one));
    }
    return detail::digest_many<typename Hasher::digest_type>(states, n);
}
#endif

}  // namespace vak

#undef VAK_HASH_HPP_RANGES
#endif
