// SPDX-License-Identifier: MIT OR Apache-2.0
// vak_hash_many and vak_hash_many_bits past their argument checks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vak::lib {

// How many messages the code path of a width (1280 or 1536) hashes side by
// side: 8 on the AVX-512 path, 4 on the AVX2 ones ("avx2", "kernel",
// "kernel-absorb"), 1 on the portable one.
unsigned many_lanes(unsigned width);

// The digests of count > 0 messages of the algorithm (width, bits), each
// to digests + i * bits / 8.  The lengths are nbytes[i] bytes when nbytes
// is not null, else nbits[i] bits.  The arguments have been checked.
void hash_many(unsigned width, int bits, size_t count, const void *const messages[],
               const size_t nbytes[], const uint64_t nbits[], unsigned char *digests);

}  // namespace vak::lib
