// SPDX-License-Identifier: MIT OR Apache-2.0
// The hash mode bound to one flavour, for libvak.  The build compiles this
// unit once per flavour, with the flavour's ISA flags and
//   VAK_WIDTH           1280 or 1536
//   VAK_PREFIX          the flavour's state-interface prefix, e.g. Vak1280_avx2
//   VAK_ABSORB_PREFIX   (optional) the flavour's multi-block absorb routines
//   VAK_FLAVOUR_ENTRY   the name of the table it defines, vak_flavour_<library>
//   VAK_SYMBOL_PREFIX   vak_<library>_, the prefix of the flavour's symbols
//                       as libvak compiles them (mode/vak_names.h)
//   VAK_UNIT            <library>, the flavour's namespace
// so it calls the flavour's own copy of every routine, and its inline code
// never meets another flavour's.
#include "cpu_features.hpp"
#include "flavour.hpp"
#include "vak_library_ops.hpp"
#include "vak_stack_clear.hpp"

#if !defined(VAK_WIDTH) || !defined(VAK_FLAVOUR_ENTRY)
#error "VAK_WIDTH, VAK_PREFIX and VAK_FLAVOUR_ENTRY select the flavour this unit is built for"
#endif

// Each entry clears its copy of the state and what the permutation spilled
// below its frame, as CryptHash does, and last the vector registers
// (cpu_features.hpp): the flavour's code, the compiler's copies and the C
// library's memcpy leave message and state bytes in them.
namespace {

constexpr LibraryOps ops{};
constexpr unsigned state_bytes = VAK_WIDTH / 8;
using Ref = vak::mode::SpongeRef<VAK_WIDTH, LibraryOps>;

void start(unsigned char *state) { ops.initialize(state); }

void absorb(unsigned char *state, int hashbitlen, const unsigned char *data, uint64_t blocks) {
    alignas(32) unsigned char copy[state_bytes];
    Ref(ops, hashbitlen, state, copy).absorb_blocks(data, blocks);
    vak::mode::wipe(copy, sizeof copy);
    vak::mode::clear_stack_below();
    vak::lib::clear_vector_registers();
}

void finish(unsigned char *state, int hashbitlen, const unsigned char *tail, unsigned k, unsigned nbits,
            unsigned char *out) {
    alignas(32) unsigned char copy[state_bytes];
    Ref(ops, hashbitlen, state, copy).finish(tail, k, nbits, out);
    vak::mode::wipe(copy, sizeof copy);
    vak::mode::clear_stack_below();
    vak::lib::clear_vector_registers();
}

void hash(int hashbitlen, const unsigned char *data, uint64_t databitlen, unsigned char *out) {
    vak::mode::crypt_hash<VAK_WIDTH>(ops, hashbitlen, data, databitlen, out);
    vak::mode::clear_stack_below();
    vak::lib::clear_vector_registers();
}

}  // namespace

extern "C" const vak::lib::Flavour VAK_FLAVOUR_ENTRY = {start, absorb, finish, hash};
