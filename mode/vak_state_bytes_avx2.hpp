// SPDX-License-Identifier: MIT OR Apache-2.0
// The AVX2 forms of Initialize and AddBytes, for the units built with -mavx2.
#pragma once

#include <immintrin.h>

#include "vak_names.h"
#include "vak_state_bytes.hpp"

namespace vak::bytes::inline VAK_NAMESPACE {

// Initialize: the state as 32-byte zero vectors (S is a multiple of 32).  The
// empty asm hides that the vector is zero, so the compiler cannot turn the
// stores into a memset (which it expands as rep stos).
template <unsigned S>
inline void initialize_vectors(void *state) {
    auto *s = static_cast<unsigned char *>(state);
    __m256i zero = _mm256_setzero_si256();
    __asm__("" : "+x"(zero));
    for (unsigned i = 0; i < S; i += 32) _mm256_storeu_si256(reinterpret_cast<__m256i *>(s + i), zero);
}

// AddBytes, chunked form: 32 bytes per unaligned vector step, then 8-byte
// words, then single bytes; the state is addressed at state + offset.
inline void add_bytes_chunked(void *state, const unsigned char *data, unsigned offset, unsigned length) {
    auto *s = static_cast<unsigned char *>(state) + offset;
    for (; length >= 32; length -= 32, s += 32, data += 32) {
        auto *sv = reinterpret_cast<__m256i *>(s);
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data));
        _mm256_storeu_si256(sv, _mm256_xor_si256(_mm256_loadu_si256(sv), d));
    }
    for (; length >= 8; length -= 8, s += 8, data += 8) store64(s, load64(s) ^ load64(data));
    for (unsigned i = 0; i < length; ++i) s[i] ^= data[i];
}

}  // namespace vak::bytes::inline VAK_NAMESPACE
