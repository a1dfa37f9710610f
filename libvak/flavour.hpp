// SPDX-License-Identifier: MIT OR Apache-2.0
// The code of one flavour as libvak reaches it: the hash mode bound to the
// flavour's width and state interface (flavour_driver.cpp), one table per
// flavour under the name vak_flavour_<library>, e.g. vak_flavour_vak1280_plain.
//
// hashbitlen is always one the mode accepts (512, 768 or 1024); the caller
// checks it.  state is the flavour's width / 8 bytes, at any alignment.
#pragma once

#include <cstdint>

namespace vak::lib {

struct Flavour {
    // Sets state to the start of a hash.
    void (*start)(unsigned char *state);
    // Absorbs blocks whole blocks of the rate of hashbitlen.
    void (*absorb)(unsigned char *state, int hashbitlen, const unsigned char *data, uint64_t blocks);
    // Pads the k < rate bytes at tail and the nbits < 8 top bits of tail[k],
    // absorbs them and writes hashbitlen / 8 digest bytes to out.
    void (*finish)(unsigned char *state, int hashbitlen, const unsigned char *tail, unsigned k,
                   unsigned nbits, unsigned char *out);
    // The one-shot hash of databitlen bits at data.
    void (*hash)(int hashbitlen, const unsigned char *data, uint64_t databitlen, unsigned char *out);
};

}  // namespace vak::lib
