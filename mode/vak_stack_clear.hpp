// SPDX-License-Identifier: MIT OR Apache-2.0
// Clearing the stack below CryptHash's frame before it returns.
//
// The permutation called during the hash spills state lanes to its own
// frames, below the caller's; they stay in dead stack memory after the hash
// unless cleared.  CryptHash calls clear_stack_below() last: a function that
// cannot be inlined, whose frame covers the kClearedStackBytes below
// CryptHash's own and which zeroes that frame.  The empty asm that takes the
// array's address and clobbers memory keeps the compiler from dropping the
// stores to a buffer that is never read.  The stack-hygiene test fails if a
// permutation ever reaches deeper than this.
#pragma once

#include <cstddef>

#include "vak_names.h"

namespace vak::mode::inline VAK_NAMESPACE {

inline constexpr std::size_t kClearedStackBytes = 1024;

// Zeroed with plain vector stores (32-byte ones where the unit is built for
// AVX2, pairs of 16-byte ones otherwise): the empty asm hides that the value
// is zero, so the compiler cannot make the loop a memset, which it expands as
// rep stos with its slow start.  Callers whose callees reach deeper (libvak's
// many-message engines) clear more: kClearedStackBytes is the default.
template <std::size_t Bytes = kClearedStackBytes>
[[gnu::noinline]] inline void clear_stack_below() {
#if defined(__AVX2__)
    using Chunk = long long __attribute__((vector_size(32)));
#else
    using Chunk = long long __attribute__((vector_size(16)));
#endif
    constexpr std::size_t kChunks = Bytes / sizeof(Chunk);
    alignas(32) Chunk frame[kChunks];
    Chunk zero = {};
    __asm__("" : "+x"(zero));
    for (std::size_t i = 0; i < kChunks; ++i) frame[i] = zero;
    __asm__ __volatile__("" : : "r"(frame) : "memory");
}

}  // namespace vak::mode::inline VAK_NAMESPACE
