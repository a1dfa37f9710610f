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
#include <cstring>

namespace vak::mode {

inline constexpr std::size_t kClearedStackBytes = 1024;

[[gnu::noinline]] inline void clear_stack_below() {
    alignas(32) unsigned char frame[kClearedStackBytes];
    std::memset(frame, 0, sizeof frame);
    __asm__ __volatile__("" : : "r"(frame) : "memory");
}

}  // namespace vak::mode
