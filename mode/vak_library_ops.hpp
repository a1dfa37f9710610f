// SPDX-License-Identifier: MIT OR Apache-2.0
// The operations the hash mode drives, bound to one library's own state
// interface and, with VAK_ABSORB_PREFIX, to its multi-block absorb routines.
// Included by a unit built for one flavour with
//   VAK_WIDTH           1280 or 1536
//   VAK_PREFIX          the state-interface prefix, e.g. Vak1280_plain
//   VAK_ABSORB_PREFIX   (optional) the absorb routines, VAK_ABSORB_PREFIX_r<rate
//                       bytes> for the three rates of the width, e.g.
//                       vak_absorb_blocks_dm_r88; whole blocks go to them
// (CryptHash_AlgorithmInstance.cpp for the nine libraries, and libvak's
// flavour_driver.cpp).  Each such unit gets its own LibraryOps, hence the
// unnamed namespace.
#pragma once

#include "vak_mode.hpp"
#include "vak_names.h"
#include "vak_state_interface.h"

#ifndef VAK_PREFIX
#error "VAK_PREFIX selects the state interface"
#endif

#ifdef VAK_ABSORB_PREFIX
// The rates of the width (digests of 512, 768 and 1024 bits), each applied
// to X, which then names or declares the absorb routine of that rate.
#if VAK_WIDTH == 1280
#define VAK_ABSORB_RATES(X) X(88) X(56) X(24)
#else
#define VAK_ABSORB_RATES(X) X(120) X(88) X(56)
#endif
#define VAK_ABSORB_NAME_(prefix, rate) VAK_SYMBOL(prefix##_r##rate)
#define VAK_ABSORB_NAME(prefix, rate) VAK_ABSORB_NAME_(prefix, rate)
#define VAK_ABSORB_DECLARE(rate) \
    void VAK_ABSORB_NAME(VAK_ABSORB_PREFIX, rate)(void *, const unsigned char *, uint64_t);
// Left alone: clang-format 14 would join the #endif below to the macro.
// clang-format off
#define VAK_ABSORB_CASE(rate) \
    case rate: return VAK_ABSORB_NAME(VAK_ABSORB_PREFIX, rate);
// clang-format on
#endif

extern "C" {
VAK_DECLARE_STATE_INTERFACE(VAK_SYMBOL(VAK_PREFIX));  // under the names of VAK_STATE_OP
#ifdef VAK_ABSORB_PREFIX
VAK_ABSORB_RATES(VAK_ABSORB_DECLARE)
#endif
}

namespace {

struct LibraryOps {
    void initialize(void *s) const { VAK_STATE_OP(VAK_PREFIX, Initialize)(s); }
    void add_bytes(void *s, const unsigned char *d, unsigned o, unsigned n) const {
        VAK_STATE_OP(VAK_PREFIX, AddBytes)(s, d, o, n);
    }
    void permute12(void *s) const { VAK_STATE_OP(VAK_PREFIX, Permute_12rounds)(s); }
    void extract_bytes(const void *s, unsigned char *d, unsigned o, unsigned n) const {
        VAK_STATE_OP(VAK_PREFIX, ExtractBytes)(s, d, o, n);
    }
#ifdef VAK_ABSORB_PREFIX
    vak::mode::AbsorbKernel absorb_kernel(unsigned rate) const {
        switch (rate) {
            VAK_ABSORB_RATES(VAK_ABSORB_CASE)
        default: return nullptr;
        }
    }
#endif
};

}  // namespace
