// CryptHash of one library: the hash mode bound to the library's width and to
// its own state interface.  The build compiles this unit once per library with
//   VAK_WIDTH    1280 or 1536
//   VAK_PREFIX   the state-interface prefix, e.g. Vak1280_plain
//   VAK_ABSORB_KERNELS  1 when whole blocks go to the multi-block absorb kernels
#include "vak_export.h"
#include "vak_mode.hpp"
#include "vak_stack_clear.hpp"
#include "vak_state_interface.h"

#if !defined(VAK_WIDTH) || !defined(VAK_PREFIX)
#error "VAK_WIDTH and VAK_PREFIX select the library this unit is built for"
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

// The mode clears its own buffers; what the permutation spilled below this
// frame is cleared last.
extern "C" VAK_EXPORT int CryptHash(int hashbitlen, const unsigned char *data, uint64_t databitlen,
                                    unsigned char *hashval) {
    const int result = vak::mode::crypt_hash<VAK_WIDTH>(LibraryOps{}, hashbitlen, data, databitlen, hashval);
    vak::mode::clear_stack_below();
    return result;
}
