// The hash mode bound to one flavour, for libvak.  The build compiles this
// unit once per flavour, with the flavour's ISA flags and
//   VAK_WIDTH           1280 or 1536
//   VAK_PREFIX          the flavour's state-interface prefix, e.g. Vak1280_avx2
//   VAK_ABSORB_KERNELS  1 when whole blocks go to the multi-block absorb kernels
//   VAK_FLAVOUR_ENTRY   the name of the table it defines
// and links it with the flavour's objects into one object whose only global
// symbol is that table (localize.cmake), so the flavours' equal names never
// meet.
#include "flavour.hpp"
#include "vak_mode.hpp"
#include "vak_state_interface.h"

#if !defined(VAK_WIDTH) || !defined(VAK_PREFIX) || !defined(VAK_FLAVOUR_ENTRY)
#error "VAK_WIDTH, VAK_PREFIX and VAK_FLAVOUR_ENTRY select the flavour this unit is built for"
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

struct FlavourOps {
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

constexpr FlavourOps ops{};
constexpr unsigned state_bytes = VAK_WIDTH / 8;
using Ref = vak::mode::SpongeRef<VAK_WIDTH, FlavourOps>;

void start(unsigned char *state) {
    unsigned char copy[state_bytes];
    Ref(ops, 512, state, copy).start();
}

void absorb(unsigned char *state, int hashbitlen, const unsigned char *data, uint64_t blocks) {
    alignas(32) unsigned char copy[state_bytes];
    Ref(ops, hashbitlen, state, copy).absorb_blocks(data, blocks);
    vak::mode::wipe(copy, sizeof copy);
}

void finish(unsigned char *state, int hashbitlen, const unsigned char *tail, unsigned k,
            unsigned nbits, unsigned char *out) {
    alignas(32) unsigned char copy[state_bytes];
    Ref(ops, hashbitlen, state, copy).finish(tail, k, nbits, out);
    vak::mode::wipe(copy, sizeof copy);
}

void hash(int hashbitlen, const unsigned char *data, uint64_t databitlen, unsigned char *out) {
    vak::mode::crypt_hash<VAK_WIDTH>(ops, hashbitlen, data, databitlen, out);
}

}  // namespace

extern "C" const vak::lib::Flavour VAK_FLAVOUR_ENTRY = {start, absorb, finish, hash};
