// SPDX-License-Identifier: MIT OR Apache-2.0
// CryptHash of one library: the hash mode bound to the library's width and to
// its own state interface.  The build compiles this unit once per library with
//   VAK_WIDTH    1280 or 1536
//   VAK_PREFIX   the state-interface prefix, e.g. Vak1280_plain
//   VAK_ABSORB_PREFIX   (optional) the name prefix of the library's
//                multi-block absorb routines (vak_library_ops.hpp)
#include "vak_export.h"
#include "vak_library_ops.hpp"
#include "vak_stack_clear.hpp"

#if !defined(VAK_WIDTH) || !defined(VAK_PREFIX)
#error "VAK_WIDTH and VAK_PREFIX select the library this unit is built for"
#endif

// The mode clears its own buffers; what the permutation spilled below this
// frame is cleared last.
extern "C" VAK_EXPORT int CryptHash(int hashbitlen, const unsigned char *data, uint64_t databitlen,
                                    unsigned char *hashval) {
    const int result = vak::mode::crypt_hash<VAK_WIDTH>(LibraryOps{}, hashbitlen, data, databitlen, hashval);
    vak::mode::clear_stack_below();
    return result;
}
