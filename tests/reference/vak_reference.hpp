// SPDX-License-Identifier: MIT OR Apache-2.0
// Plain, unoptimised model of the Vak hash, used by the tests as an oracle.
//
// Everything here is written for clarity rather than speed: the permutation
// decodes the state into a lane array, performs each step of the round on its
// own from the previous step's values, and encodes the lanes back; the hash
// builds the padded message as an explicit bit string before absorbing it.
// Nothing here shares code with the optimised libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vakref {

// The twelve round constants, shared by both widths.
extern const uint64_t RC[12];

// State size in bytes: 160 for width 1280, 192 for width 1536.
unsigned state_bytes(unsigned width);

// Rate in bytes for a width and digest length: (width - 64 - hashbitlen) / 8.
unsigned rate_bytes(unsigned width, int hashbitlen);

// One round with round constant rc (iota, chi, rho, theta, rho).
void one_round(unsigned width, uint8_t *state, uint64_t rc);

// The last min(nrounds, 12) rounds: rounds use RC[12 - n] .. RC[11] in order.
void permute(unsigned width, uint8_t *state, uint32_t nrounds);

// One 1536-bit round whose iota XORs cv[0..3] into lanes A[0][0..3].
void permute_with_vector(uint8_t *state192, const uint64_t cv[4]);

// Byte-wise state interface.
void initialize(unsigned width, uint8_t *state);
void add_bytes(uint8_t *state, const uint8_t *data, unsigned offset, unsigned length);
void overwrite_bytes(uint8_t *state, const uint8_t *data, unsigned offset, unsigned length);
void overwrite_with_zeroes(uint8_t *state, unsigned length);
void extract_bytes(const uint8_t *state, uint8_t *data, unsigned offset, unsigned length);
// input and output may be the same buffer.
void extract_and_add_bytes(const uint8_t *state, const uint8_t *input, uint8_t *output, unsigned offset,
                           unsigned length);

// Absorbs count whole blocks of rate_bytes each, with the feed-forward:
// for each block, x = state XOR block (on the first rate_bytes bytes), then
// state = P12(x) XOR x.
void absorb_blocks(unsigned width, uint8_t *state, const uint8_t *data, size_t rate_bytes, uint64_t count);

// The message bits followed by the padding 0, 1, 1, 0...0, 1, as bytes; the
// length is a whole number of blocks of rate_bytes. Bit j of the string is
// the bit 0x80 >> (j % 8) of byte j / 8.
std::vector<uint8_t> padded_message(size_t rate_bytes, const uint8_t *data, uint64_t databitlen);

// One-shot hash. Returns 1 (writing nothing) for a refused hashbitlen, else 0.
int crypt_hash(unsigned width, int hashbitlen, const uint8_t *data, uint64_t databitlen, uint8_t *hashval);

}  // namespace vakref
