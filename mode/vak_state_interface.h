/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * The state interface: nine operations on a caller-owned permutation state.
 *
 * The state is a plain byte buffer, 160 bytes for the 1280-bit permutation and
 * 192 bytes for the 1536-bit one, lanes of 64 bits stored little-endian plane
 * after plane.  No operation needs any alignment, allocates, keeps a copy of
 * the state or can fail; offset + length must stay within the state.
 *
 * Each library exports the nine operations under its own prefix, e.g.
 * Vak1280_plain_AddBytes.  VAK_DECLARE_STATE_INTERFACE(prefix) declares them.
 * This header is valid C99 and C++.
 */
#ifndef VAK_STATE_INTERFACE_H
#define VAK_STATE_INTERFACE_H

#define VAK_CONCAT_(a, b) a##_##b
#define VAK_NAME(prefix, op) VAK_CONCAT_(prefix, op)

#define VAK_DECLARE_STATE_INTERFACE(prefix)                                              \
    void VAK_NAME(prefix, Initialize)(void *state);                                      \
    void VAK_NAME(prefix, AddBytes)(void *state, const unsigned char *data,              \
                                    unsigned int offset, unsigned int length);           \
    void VAK_NAME(prefix, OverwriteBytes)(void *state, const unsigned char *data,        \
                                          unsigned int offset, unsigned int length);     \
    void VAK_NAME(prefix, OverwriteWithZeroes)(void *state, unsigned int length);        \
    void VAK_NAME(prefix, ExtractBytes)(const void *state, unsigned char *data,          \
                                        unsigned int offset, unsigned int length);       \
    void VAK_NAME(prefix, ExtractAndAddBytes)(const void *state,                         \
                                              const unsigned char *input,                \
                                              unsigned char *output,                     \
                                              unsigned int offset, unsigned int length); \
    void VAK_NAME(prefix, Permute_Nrounds)(void *state, unsigned int nrounds);           \
    void VAK_NAME(prefix, Permute_6rounds)(void *state);                                 \
    void VAK_NAME(prefix, Permute_12rounds)(void *state)

#endif
