// SPDX-License-Identifier: MIT OR Apache-2.0
// The layout of a vak_hasher, shared by the streaming calls (hasher.cpp)
// and the many-hasher calls' scheduler (many/scheduler.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vak/hash.h"

namespace vak::lib {

// marker tells a started hasher from a finished or never initialised one.
struct __attribute__((may_alias)) Hasher {
    uint64_t marker;
    uint32_t algorithm;
    uint32_t buffered;      // whole bytes waiting in tail, < rate
    uint32_t partial_bits;  // top bits of tail[buffered] given last; then only final
    uint32_t reserved;
    unsigned char state[1536 / 8];
    unsigned char tail[VAK_MAX_BLOCK_BYTES];
};
static_assert(sizeof(Hasher) <= sizeof(vak_hasher), "the hasher outgrew its public size");
static_assert(alignof(Hasher) <= alignof(uint64_t), "the hasher must need no more than uint64_t");

constexpr uint64_t started = 0x7661'6b2d'6861'7368;   // "vak-hash"
constexpr uint64_t finished = 0x7661'6b2d'646f'6e65;  // "vak-done"

struct Flavour;

// Adds n whole bytes at p to an open hasher of the algorithm (flavour,
// bits), whose rate is rate bytes, that holds no partial byte.
void add_bytes(Hasher &s, const Flavour &f, int bits, unsigned rate, const unsigned char *p, size_t n);

// Writes the digest of an open hasher of the algorithm (flavour, bits) to
// out and leaves it finished.
void finish_hasher(Hasher &s, const Flavour &f, int bits, unsigned char *out);

inline Hasher *as_hasher(vak_hasher *h) { return reinterpret_cast<Hasher *>(h); }

}  // namespace vak::lib
