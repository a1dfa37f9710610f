// SPDX-License-Identifier: MIT OR Apache-2.0
// The many-message and many-hasher calls past their argument checks, and
// the lane engine that each code path's registry row names
// (libvak/CMakeLists.txt, dispatch.hpp lanes_for).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vak/hash.h"

namespace vak::lib {

struct Job;

// What a code path runs many messages on: its lanes side by side (8 with
// AVX-512, 4 with AVX2, 1 for one at a time) and the scheduler bound to its
// engines for each width.  One per code path and width, named in the
// registry row as vak_lane_engine<width>_<avx512|avx2|one>.
struct LaneEngine {
    unsigned lanes;
    void (*run)(const Job &job);
};

// How many messages the code path of a width (1280 or 1536) hashes side by
// side.
unsigned many_lanes(unsigned width);

// The digests of count > 0 messages of the algorithm (width, bits), each
// to digests + i * bits / 8.  The lengths are nbytes[i] bytes when nbytes
// is not null, else nbits[i] bits.  The arguments have been checked.
void hash_many(unsigned width, int bits, size_t count, const void *const messages[], const size_t nbytes[],
               const uint64_t nbits[], unsigned char *digests);

// vak_hasher_update_many and vak_hasher_final_many for the hashers of one
// algorithm (width, bits) among count, those whose algorithm is
// algorithm: the others are left alone.  The arguments have been checked.
void update_many(unsigned width, int bits, uint32_t algorithm, vak_hasher *const hashers[], size_t count,
                 const void *const data[], const size_t nbytes[]);
void final_many(unsigned width, int bits, uint32_t algorithm, vak_hasher *const hashers[], size_t count,
                unsigned char *digests);

}  // namespace vak::lib
