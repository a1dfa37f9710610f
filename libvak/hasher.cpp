// SPDX-License-Identifier: MIT OR Apache-2.0
// The public API: algorithms, the streaming hasher, one-shot hashes, names.
//
// A vak_hasher holds the state and the bytes of an unfinished block; the
// feed-forward copy lives on the stack of each call.  Whole blocks of an
// update go straight from the caller's buffer to the flavour's absorb; only
// a tail shorter than a block is kept in the hasher.
#include <cstring>

#include "dispatch.hpp"
#include "hasher.hpp"
#include "many/scheduler.hpp"
#include "vak/hash.h"
#include "vak/version.h"
#include "vak_mode.hpp"

#define VAK_API extern "C" __attribute__((visibility("default")))

namespace vak::lib {
namespace {

struct Algorithm {
    const char *name;
    unsigned width;
    int bits;
};

constexpr Algorithm algorithms[] = {
    {"vak1280-512", 1280, 512}, {"vak1280-768", 1280, 768}, {"vak1280-1024", 1280, 1024},
    {"vak1536-512", 1536, 512}, {"vak1536-768", 1536, 768}, {"vak1536-1024", 1536, 1024},
};
constexpr unsigned algorithm_count = sizeof algorithms / sizeof algorithms[0];

const Algorithm *find(int alg) {
    if (alg < VAK1280_512 || alg > VAK1536_1024) return nullptr;
    return &algorithms[alg - VAK1280_512];
}

unsigned rate_of(const Algorithm &a) { return mode::rate_bytes(a.width, a.bits); }

// The algorithm of a hasher that may be updated or finished, else nullptr.
const Algorithm *open_algorithm(const Hasher &s) {
    if (s.marker != started) return nullptr;
    const Algorithm *a = find(static_cast<int>(s.algorithm));
    if (!a || s.buffered >= rate_of(*a) || s.partial_bits > 7) return nullptr;
    return a;
}

// The checks of an update of n bytes or bits: *a is the algorithm of a
// hasher that takes more data.
int check_update(vak_hasher *h, const void *data, uint64_t n, const Algorithm **a) {
    if (!h) return VAK_E_NULL;
    const Hasher &s = *as_hasher(h);
    *a = open_algorithm(s);
    if (!*a || s.partial_bits != 0) return VAK_E_STATE;
    if (n != 0 && !data) return VAK_E_NULL;
    return VAK_OK;
}

// Whether the n bytes at a and the m bytes at b share a byte (ranges that
// run past the end of the address space end there).
bool overlap(const void *a, size_t n, const void *b, size_t m) {
    const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    if (n == 0 || m == 0) return false;
    const uintptr_t x_end = n > UINTPTR_MAX - x ? UINTPTR_MAX : x + n;
    const uintptr_t y_end = m > UINTPTR_MAX - y ? UINTPTR_MAX : y + m;
    return x < y_end && y < x_end;
}

// Adds n whole bytes; the hasher is open and holds no partial byte.
void add(Hasher &s, const Algorithm &a, const unsigned char *p, size_t n) {
    add_bytes(s, flavour_for(a.width), a.bits, rate_of(a), p, n);
}

}  // namespace

void add_bytes(Hasher &s, const Flavour &f, int bits, unsigned rate, const unsigned char *p, size_t n) {
    if (s.buffered != 0) {
        const size_t take = n < rate - s.buffered ? n : rate - s.buffered;
        std::memcpy(s.tail + s.buffered, p, take);
        s.buffered += static_cast<uint32_t>(take);
        p += take;
        n -= take;
        if (s.buffered < rate) return;
        f.absorb(s.state, bits, s.tail, 1);
        s.buffered = 0;
    }
    const size_t blocks = n / rate;
    if (blocks != 0) {
        f.absorb(s.state, bits, p, blocks);
        p += blocks * rate;
        n -= blocks * rate;
    }
    if (n != 0) std::memcpy(s.tail, p, n);
    s.buffered = static_cast<uint32_t>(n);
}

void finish_hasher(Hasher &s, const Flavour &f, int bits, unsigned char *out) {
    f.finish(s.state, bits, s.tail, s.buffered, s.partial_bits, out);
    vak::mode::wipe(&s, sizeof(vak_hasher));
    s.marker = finished;
}

}  // namespace vak::lib

using namespace vak::lib;

VAK_API int vak_hasher_init(vak_hasher *h, vak_algorithm alg) {
    if (!h) return VAK_E_NULL;
    const Algorithm *a = find(alg);
    if (!a) return VAK_E_ALGORITHM;
    // The tail is written before it is read; only the header and the state
    // need setting.
    Hasher &s = *as_hasher(h);
    s.algorithm = static_cast<uint32_t>(alg);
    s.buffered = 0;
    s.partial_bits = 0;
    s.reserved = 0;
    flavour_for(a->width).start(s.state);
    s.marker = started;
    return VAK_OK;
}

VAK_API void vak_hasher_wipe(vak_hasher *h) {
    if (h) vak::mode::wipe(h, sizeof *h);
}

VAK_API int vak_hasher_update(vak_hasher *h, const void *data, size_t nbytes) {
    const Algorithm *a = nullptr;
    if (const int rc = check_update(h, data, nbytes, &a); rc != VAK_OK) return rc;
    if (overlap(data, nbytes, h, sizeof *h)) return VAK_E_OVERLAP;
    if (nbytes != 0) add(*as_hasher(h), *a, static_cast<const unsigned char *>(data), nbytes);
    return VAK_OK;
}

VAK_API int vak_hasher_update_bits(vak_hasher *h, const void *data, uint64_t nbits) {
    const Algorithm *a = nullptr;
    if (const int rc = check_update(h, data, nbits, &a); rc != VAK_OK) return rc;
    const auto read = static_cast<size_t>(nbits / 8u + (nbits % 8u != 0));  // a partial byte is read
    if (overlap(data, read, h, sizeof *h)) return VAK_E_OVERLAP;
    if (nbits == 0) return VAK_OK;
    Hasher &s = *as_hasher(h);
    const auto *p = static_cast<const unsigned char *>(data);
    const uint64_t whole = nbits / 8u;
    const unsigned rest = static_cast<unsigned>(nbits % 8u);
    add(s, *a, p, static_cast<size_t>(whole));
    if (rest != 0) {
        s.tail[s.buffered] = static_cast<unsigned char>(p[whole] & (0xFFu << (8u - rest)));
        s.partial_bits = rest;
    }
    return VAK_OK;
}

VAK_API int vak_hasher_final(vak_hasher *h, unsigned char *out, size_t outlen) {
    if (!h) return VAK_E_NULL;
    Hasher &s = *as_hasher(h);
    const Algorithm *a = open_algorithm(s);
    if (!a) return VAK_E_STATE;
    if (!out) return VAK_E_NULL;
    if (outlen != static_cast<size_t>(a->bits / 8)) return VAK_E_OUTLEN;
    if (overlap(out, outlen, h, sizeof *h)) return VAK_E_OVERLAP;
    finish_hasher(s, flavour_for(a->width), a->bits, out);
    return VAK_OK;
}

namespace {

// Marks each hasher of a many-hashers call in its reserved word (0 in every
// open hasher) to find one given twice, then clears the marks: true when
// no hasher comes twice.  The hashers are open.
bool distinct(vak_hasher *const hashers[], size_t count) {
    size_t i = 0;
    for (; i < count; ++i) {
        Hasher &s = *as_hasher(hashers[i]);
        if (s.reserved != 0) break;
        s.reserved = 1;
    }
    for (size_t j = 0; j < i; ++j) as_hasher(hashers[j])->reserved = 0;
    return i == count;
}

// count * size, or SIZE_MAX when that overflows.
size_t bytes_of(size_t count, size_t size) {
    return size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size;
}

// Whether the n bytes at p share a byte with one of the hashers: those
// outside the span from the lowest hasher to the end of the highest are
// told apart at once (lo, hi), the others compared with every hasher.
bool in_a_hasher(const void *p, size_t n, vak_hasher *const hashers[], size_t count, const void *lo,
                 size_t span) {
    if (!overlap(p, n, lo, span)) return false;
    for (size_t j = 0; j < count; ++j)
        if (overlap(p, n, hashers[j], sizeof(vak_hasher))) return true;
    return false;
}

// The checks of vak_hasher_update_many and vak_hasher_final_many (data NULL
// for final), before any work; *present gets bit a set for each algorithm
// a among the hashers.
//
// Overlaps refused (VAK_E_OVERLAP): the same hasher twice, an array of the
// call inside a hasher, and for update a piece that shares a byte with a
// hasher of the call.  The hashers are written while the arrays and the
// other pieces are still read.
int check_hashers(vak_hasher *const hashers[], size_t count, const void *const data[], const size_t nbytes[],
                  bool final, unsigned *present) {
    if (!hashers || (!final && (!data || !nbytes))) return VAK_E_NULL;
    uintptr_t lo = UINTPTR_MAX, hi = 0;
    *present = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!hashers[i]) return VAK_E_NULL;
        const Hasher &s = *as_hasher(hashers[i]);
        const Algorithm *a = open_algorithm(s);
        if (!a || s.reserved != 0 || (!final && s.partial_bits != 0)) return VAK_E_STATE;
        if (!final && nbytes[i] != 0 && !data[i]) return VAK_E_NULL;
        *present |= 1u << s.algorithm;
        const auto at = reinterpret_cast<uintptr_t>(hashers[i]);
        lo = at < lo ? at : lo;
        hi = at > hi ? at : hi;
    }
    const void *low = reinterpret_cast<const void *>(lo);
    const size_t span = hi - lo + sizeof(vak_hasher);
    const size_t pointers = bytes_of(count, sizeof(void *));
    if (in_a_hasher(hashers, pointers, hashers, count, low, span) ||
        (!final && (in_a_hasher(data, pointers, hashers, count, low, span) ||
                    in_a_hasher(nbytes, bytes_of(count, sizeof(size_t)), hashers, count, low, span))))
        return VAK_E_OVERLAP;
    if (!final)
        for (size_t i = 0; i < count; ++i)
            if (in_a_hasher(data[i], nbytes[i], hashers, count, low, span)) return VAK_E_OVERLAP;
    return distinct(hashers, count) ? VAK_OK : VAK_E_OVERLAP;
}

}  // namespace

VAK_API int vak_hasher_update_many(vak_hasher *const hashers[], size_t count, const void *const data[],
                                   const size_t nbytes[]) {
    if (count == 0) return VAK_OK;
    unsigned present = 0;
    if (const int rc = check_hashers(hashers, count, data, nbytes, false, &present); rc != VAK_OK) return rc;
    for (unsigned k = 0; k < algorithm_count; ++k) {
        const int alg = VAK1280_512 + static_cast<int>(k);
        if (present & (1u << alg))
            update_many(algorithms[k].width, algorithms[k].bits, static_cast<uint32_t>(alg), hashers, count,
                        data, nbytes);
    }
    return VAK_OK;
}

VAK_API int vak_hasher_final_many(vak_hasher *const hashers[], size_t count, unsigned char *digests,
                                  size_t outlen) {
    if (count == 0) return VAK_OK;
    unsigned present = 0;
    if (const int rc = check_hashers(hashers, count, nullptr, nullptr, true, &present); rc != VAK_OK)
        return rc;
    if (!digests) return VAK_E_NULL;
    for (size_t i = 0; i < count; ++i)
        if (outlen != static_cast<size_t>(find(static_cast<int>(as_hasher(hashers[i])->algorithm))->bits / 8))
            return VAK_E_OUTLEN;
    // The digests are written while the hashers and their array are read.
    const size_t out_bytes = bytes_of(count, outlen);
    if (overlap(digests, out_bytes, hashers, bytes_of(count, sizeof(void *)))) return VAK_E_OVERLAP;
    for (size_t i = 0; i < count; ++i)
        if (overlap(digests, out_bytes, hashers[i], sizeof(vak_hasher))) return VAK_E_OVERLAP;
    for (unsigned k = 0; k < algorithm_count; ++k) {
        const int alg = VAK1280_512 + static_cast<int>(k);
        if (present & (1u << alg))
            final_many(algorithms[k].width, algorithms[k].bits, static_cast<uint32_t>(alg), hashers, count,
                       digests);
    }
    return VAK_OK;
}

VAK_API int vak_hash_bits(vak_algorithm alg, const void *data, uint64_t nbits, unsigned char *out,
                          size_t outlen) {
    const Algorithm *a = find(alg);
    if (!a) return VAK_E_ALGORITHM;
    if (!out || (nbits != 0 && !data)) return VAK_E_NULL;
    if (outlen != static_cast<size_t>(a->bits / 8)) return VAK_E_OUTLEN;
    flavour_for(a->width).hash(a->bits, static_cast<const unsigned char *>(data), nbits, out);
    return VAK_OK;
}

VAK_API int vak_hash(vak_algorithm alg, const void *data, size_t nbytes, unsigned char *out, size_t outlen) {
    // A length whose bit count overflows 64 bits cannot be addressed on
    // x86-64, but is streamed rather than truncated all the same.
    if (nbytes <= UINT64_MAX / 8u) return vak_hash_bits(alg, data, uint64_t{nbytes} * 8u, out, outlen);
    const Algorithm *a = find(alg);
    if (!a) return VAK_E_ALGORITHM;
    if (!out || !data) return VAK_E_NULL;
    if (outlen != static_cast<size_t>(a->bits / 8)) return VAK_E_OUTLEN;
    // The arguments were checked above: init and update cannot fail.
    vak_hasher h;
    (void)vak_hasher_init(&h, alg);
    (void)vak_hasher_update(&h, data, nbytes);
    return vak_hasher_final(&h, out, outlen);
}

namespace {

// The bytes of a message of length n, in bits or bytes.
template <bool Bits>
size_t message_bytes(uint64_t n) {
    return Bits ? static_cast<size_t>(n / 8u + (n % 8u != 0)) : static_cast<size_t>(n);
}

// The checks of a many-message call, before any work: VAK_OK or an error.
template <bool Bits, class Length>
int check_many(vak_algorithm alg, size_t count, const void *const messages[], const Length lengths[],
               unsigned char *digests, size_t outlen) {
    const Algorithm *a = find(alg);
    if (!a) return VAK_E_ALGORITHM;
    if (count == 0) return VAK_OK;
    if (!messages || !lengths || !digests) return VAK_E_NULL;
    if (outlen != static_cast<size_t>(a->bits / 8)) return VAK_E_OUTLEN;
    // The digests are written while the arrays and the messages after
    // their own are still read: the arrays must lie outside the digests, and
    // a message may share bytes only with its own digest, which is written
    // once the message has been read.  One pass, one comparison for a
    // message that lies outside the digests.
    const size_t out_bytes = bytes_of(count, outlen);
    const auto lo = reinterpret_cast<uintptr_t>(digests);
    const uintptr_t hi = out_bytes > UINTPTR_MAX - lo ? UINTPTR_MAX : lo + out_bytes;
    bool overlapping = overlap(digests, out_bytes, messages, bytes_of(count, sizeof(void *))) ||
                       overlap(digests, out_bytes, lengths, bytes_of(count, sizeof(Length)));
    for (size_t i = 0; i < count; ++i) {
        if (!messages[i] && lengths[i] != 0) return VAK_E_NULL;
        const size_t n = message_bytes<Bits>(lengths[i]);
        const auto x = reinterpret_cast<uintptr_t>(messages[i]);
        if (n == 0 || (x >= lo ? x >= hi : lo - x >= n)) continue;
        // Inside its own digest, digests + i * outlen, alone.
        const uintptr_t own = lo + i * outlen;
        overlapping |= !(x >= own && x - own <= outlen && n <= outlen - (x - own));
    }
    if (overlapping) return VAK_E_OVERLAP;
    return VAK_OK;
}

}  // namespace

namespace {

// Both many-message entries: every argument checked, then the batch.
// Bits says whether lengths count bits or bytes (size_t and uint64_t may be
// one type).
template <bool Bits, class Length>
int many(vak_algorithm alg, size_t count, const void *const messages[], const Length lengths[],
         unsigned char *digests, size_t outlen) {
    if (const int rc = check_many<Bits>(alg, count, messages, lengths, digests, outlen); rc != VAK_OK)
        return rc;
    if (count != 0) {
        const Algorithm &a = *find(alg);
        if constexpr (Bits)
            hash_many(a.width, a.bits, count, messages, nullptr, lengths, digests);
        else
            hash_many(a.width, a.bits, count, messages, lengths, nullptr, digests);
    }
    return VAK_OK;
}

}  // namespace

VAK_API int vak_hash_many_bits(vak_algorithm alg, size_t count, const void *const messages[],
                               const uint64_t nbits[], unsigned char *digests, size_t outlen) {
    return many<true>(alg, count, messages, nbits, digests, outlen);
}

VAK_API int vak_hash_many(vak_algorithm alg, size_t count, const void *const messages[],
                          const size_t nbytes[], unsigned char *digests, size_t outlen) {
    return many<false>(alg, count, messages, nbytes, digests, outlen);
}

VAK_API size_t vak_hash_many_lanes(vak_algorithm alg) {
    const Algorithm *a = find(alg);
    return a ? many_lanes(a->width) : 0;
}

VAK_API size_t vak_digest_size(vak_algorithm alg) {
    const Algorithm *a = find(alg);
    return a ? static_cast<size_t>(a->bits / 8) : 0;
}

VAK_API size_t vak_block_size(vak_algorithm alg) {
    const Algorithm *a = find(alg);
    return a ? rate_of(*a) : 0;
}

VAK_API const char *vak_algorithm_name(vak_algorithm alg) {
    const Algorithm *a = find(alg);
    return a ? a->name : nullptr;
}

namespace {

// A name as vak_algorithm_name gives it, in any letter case and with '_' for
// '-' ("vak1280-512", "VAK1280-512", "vak1280_512").
bool spells(const char *name, const char *canonical) {
    for (;; ++name, ++canonical) {
        char c = *name;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '_') c = '-';
        if (c != *canonical) return false;
        if (c == '\0') return true;
    }
}

}  // namespace

VAK_API int vak_algorithm_from_name(const char *name, vak_algorithm *alg) {
    if (!name || !alg) return VAK_E_NULL;
    for (unsigned i = 0; i < algorithm_count; ++i) {
        if (spells(name, algorithms[i].name)) {
            *alg = static_cast<vak_algorithm>(VAK1280_512 + static_cast<int>(i));
            return VAK_OK;
        }
    }
    return VAK_E_ALGORITHM;
}

VAK_API const char *vak_implementation(vak_algorithm alg) {
    const Algorithm *a = find(alg);
    return a ? implementation_for(a->width) : nullptr;
}

VAK_API int vak_select_implementation(const char *name) { return select_implementation(name); }

VAK_API const char *vak_implementation_name(size_t i) { return implementation_name(i); }

VAK_API int vak_implementation_available(const char *name) { return implementation_available(name); }

VAK_API const char *vak_strerror(int code) {
    switch (code) {
    case VAK_OK: return "success";
    case VAK_E_ALGORITHM: return "unknown algorithm";
    case VAK_E_NULL: return "null pointer where data or a result is needed";
    case VAK_E_OUTLEN: return "output length is not the digest size";
    case VAK_E_STATE: return "hasher not initialised, already finished, or updated after a partial byte";
    case VAK_E_IMPLEMENTATION: return "unknown implementation name";
    case VAK_E_UNSUPPORTED: return "implementation cannot run on this processor or operating system";
    case VAK_E_OVERLAP: return "buffers overlap in a way the call cannot honour";
    default: return "unknown error code";
    }
}

VAK_API const char *vak_version(void) { return VAK_VERSION_STRING; }
