// SPDX-License-Identifier: MIT OR Apache-2.0
// The six byte operations of the state interface, written once and bound to
// each library's prefix by VAK_DEFINE_BYTE_OPERATIONS.
//
// The state is a plain byte array; lanes are little-endian 64-bit words, so on
// this platform a lane is read and written with an unaligned 8-byte memcpy.
// No operation needs alignment of the state or of the caller's buffers.
#pragma once

#include <cstdint>
#include <cstring>

#include "vak_export.h"
#include "vak_names.h"
#include "vak_state_interface.h"

namespace vak::bytes::inline VAK_NAMESPACE {

inline uint64_t load64(const unsigned char *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store64(unsigned char *p, uint64_t v) { std::memcpy(p, &v, 8); }

// Initialize: the state as zero 64-bit words.
template <unsigned S>
inline void initialize_words(void *state) {
    auto *s = static_cast<unsigned char *>(state);
    for (unsigned i = 0; i < S; i += 8) store64(s + i, 0);
}

// AddBytes, aligned-word form: bytes up to the next lane boundary, then whole
// lanes as 64-bit words, then the last 0 to 7 bytes.
inline void add_bytes_aligned_word(void *state, const unsigned char *data, unsigned offset, unsigned length) {
    auto *s = static_cast<unsigned char *>(state);
    while (length != 0 && offset % 8 != 0) {
        s[offset++] ^= *data++;
        --length;
    }
    for (; length >= 8; length -= 8, offset += 8, data += 8)
        store64(s + offset, load64(s + offset) ^ load64(data));
    for (unsigned i = 0; i < length; ++i) s[offset + i] ^= data[i];
}

inline void overwrite_bytes(void *state, const unsigned char *data, unsigned offset, unsigned length) {
    std::memcpy(static_cast<unsigned char *>(state) + offset, data, length);
}

inline void overwrite_with_zeroes(void *state, unsigned length) { std::memset(state, 0, length); }

inline void extract_bytes(const void *state, unsigned char *data, unsigned offset, unsigned length) {
    std::memcpy(data, static_cast<const unsigned char *>(state) + offset, length);
}

// One byte per step, so input and output may be the same buffer.
inline void extract_and_add_bytes(const void *state, const unsigned char *input, unsigned char *output,
                                  unsigned offset, unsigned length) {
    const auto *s = static_cast<const unsigned char *>(state) + offset;
    for (unsigned i = 0; i < length; ++i) output[i] = s[i] ^ input[i];
}

}  // namespace vak::bytes::inline VAK_NAMESPACE

// Defines the exported Initialize, AddBytes, OverwriteBytes,
// OverwriteWithZeroes, ExtractBytes and ExtractAndAddBytes of `prefix`, with
// the given Initialize and AddBytes forms.
#define VAK_DEFINE_BYTE_OPERATIONS(prefix, initialize_form, add_bytes_form)                                 \
    extern "C" VAK_EXPORT void VAK_STATE_OP(prefix, Initialize)(void *state) { initialize_form(state); }    \
    extern "C" VAK_EXPORT void VAK_STATE_OP(prefix, AddBytes)(void *state, const unsigned char *data,       \
                                                              unsigned offset, unsigned length) {           \
        add_bytes_form(state, data, offset, length);                                                        \
    }                                                                                                       \
    extern "C" VAK_EXPORT void VAK_STATE_OP(prefix, OverwriteBytes)(void *state, const unsigned char *data, \
                                                                    unsigned offset, unsigned length) {     \
        vak::bytes::overwrite_bytes(state, data, offset, length);                                           \
    }                                                                                                       \
    extern "C" VAK_EXPORT void VAK_STATE_OP(prefix, OverwriteWithZeroes)(void *state, unsigned length) {    \
        vak::bytes::overwrite_with_zeroes(state, length);                                                   \
    }                                                                                                       \
    extern "C" VAK_EXPORT void VAK_STATE_OP(prefix, ExtractBytes)(const void *state, unsigned char *data,   \
                                                                  unsigned offset, unsigned length) {       \
        vak::bytes::extract_bytes(state, data, offset, length);                                             \
    }                                                                                                       \
    extern "C" VAK_EXPORT void VAK_STATE_OP(prefix, ExtractAndAddBytes)(const void *state,                  \
                                                                        const unsigned char *input,         \
                                                                        unsigned char *output,              \
                                                                        unsigned offset, unsigned length) { \
        vak::bytes::extract_and_add_bytes(state, input, output, offset, length);                            \
    }                                                                                                       \
    static_assert(true, "")
