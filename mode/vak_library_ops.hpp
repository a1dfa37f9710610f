// The operations the hash mode drives, bound to one library's own state
// interface and, with VAK_ABSORB_KERNELS, to its multi-block absorb kernels.
// Included by a unit built for one flavour with
//   VAK_PREFIX          the state-interface prefix, e.g. Vak1280_plain
//   VAK_ABSORB_KERNELS  1 when whole blocks go to the multi-block absorb kernels
// (CryptHash_AlgorithmInstance.cpp for the seven libraries, and libvak's
// flavour_driver.cpp).  Each such unit gets its own LibraryOps, hence the
// unnamed namespace.
#pragma once

#include "vak_mode.hpp"
#include "vak_state_interface.h"

#ifndef VAK_PREFIX
#error "VAK_PREFIX selects the state interface"
#endif

extern "C" {
VAK_DECLARE_STATE_INTERFACE(VAK_PREFIX);
#if VAK_ABSORB_KERNELS
void vak_absorb_blocks_dm_r88(void *state, const unsigned char *data, uint64_t count);
void vak_absorb_blocks_dm_r56(void *state, const unsigned char *data, uint64_t count);
void vak_absorb_blocks_dm_r24(void *state, const unsigned char *data, uint64_t count);
#endif
}

namespace {

struct LibraryOps {
    void initialize(void *s) const { VAK_NAME(VAK_PREFIX, Initialize)(s); }
    void add_bytes(void *s, const unsigned char *d, unsigned o, unsigned n) const {
        VAK_NAME(VAK_PREFIX, AddBytes)(s, d, o, n);
    }
    void permute12(void *s) const { VAK_NAME(VAK_PREFIX, Permute_12rounds)(s); }
    void extract_bytes(const void *s, unsigned char *d, unsigned o, unsigned n) const {
        VAK_NAME(VAK_PREFIX, ExtractBytes)(s, d, o, n);
    }
#if VAK_ABSORB_KERNELS
    vak::mode::AbsorbKernel absorb_kernel(unsigned rate) const {
        switch (rate) {
        case 88: return vak_absorb_blocks_dm_r88;
        case 56: return vak_absorb_blocks_dm_r56;
        case 24: return vak_absorb_blocks_dm_r24;
        default: return nullptr;
        }
    }
#endif
};

}  // namespace
