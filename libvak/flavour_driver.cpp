// SPDX-License-Identifier: MIT OR Apache-2.0
// The hash mode bound to one flavour, for libvak.  The build compiles this
// unit once per flavour, with the flavour's ISA flags and
//   VAK_WIDTH           1280 or 1536
//   VAK_PREFIX          the flavour's state-interface prefix, e.g. Vak1280_avx2
//   VAK_ABSORB_PREFIX   (optional) the flavour's multi-block absorb routines
//   VAK_FLAVOUR_ENTRY   the name of the table it defines
// and links it with the flavour's objects into one object whose only global
// symbol is that table (localize.cmake), so the flavours' equal names never
// meet.
#include "cpu_features.hpp"
#include "flavour.hpp"
#include "vak_library_ops.hpp"
#include "vak_stack_clear.hpp"

#if !defined(VAK_WIDTH) || !defined(VAK_FLAVOUR_ENTRY)
#error "VAK_WIDTH, VAK_PREFIX and VAK_FLAVOUR_ENTRY select the flavour this unit is built for"
#endif

// Each entry clears its copy of the state and what the permutation spilled
// below its frame, as CryptHash does, and last the vector registers: the
// flavour's code, the compiler's copies and the C library's memcpy (whose
// AVX-512 forms use ymm16..ymm31 whatever the flavour) leave message and
// state bytes in them.
namespace {

#if defined(__x86_64__)
// The vector registers the processor has: 0 xmm0..15, 1 ymm0..15,
// 2 zmm0..31 (cpu_features.hpp).
int vectors() {
#if defined(__AVX512F__)
    return 2;
#else
    return vak::lib::vector_registers();
#endif
}

// Assembler text, so that no ISA flag is needed; each form runs only on a
// processor that has it.
void clear_vector_registers() {
    const int level = vectors();
    if (level == 0) {
        __asm__ __volatile__(
            "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
            "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
            "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
            "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15"
            ::: "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
                "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
        return;
    }
    // Zeroes ymm0..15 whole (zmm0..15 too where they exist).
    __asm__ __volatile__("vzeroall" ::: "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
                         "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
    if (level == 2)  // an EVEX write to xmmN zeroes the rest of zmmN
        __asm__ __volatile__(
            "vpxord %%xmm16, %%xmm16, %%xmm16\n\tvpxord %%xmm17, %%xmm17, %%xmm17\n\t"
            "vpxord %%xmm18, %%xmm18, %%xmm18\n\tvpxord %%xmm19, %%xmm19, %%xmm19\n\t"
            "vpxord %%xmm20, %%xmm20, %%xmm20\n\tvpxord %%xmm21, %%xmm21, %%xmm21\n\t"
            "vpxord %%xmm22, %%xmm22, %%xmm22\n\tvpxord %%xmm23, %%xmm23, %%xmm23\n\t"
            "vpxord %%xmm24, %%xmm24, %%xmm24\n\tvpxord %%xmm25, %%xmm25, %%xmm25\n\t"
            "vpxord %%xmm26, %%xmm26, %%xmm26\n\tvpxord %%xmm27, %%xmm27, %%xmm27\n\t"
            "vpxord %%xmm28, %%xmm28, %%xmm28\n\tvpxord %%xmm29, %%xmm29, %%xmm29\n\t"
            "vpxord %%xmm30, %%xmm30, %%xmm30\n\tvpxord %%xmm31, %%xmm31, %%xmm31" ::: "memory");
}
#else
// Elsewhere (the portable flavours only) the registers are left as they are.
void clear_vector_registers() {}
#endif

constexpr LibraryOps ops{};
constexpr unsigned state_bytes = VAK_WIDTH / 8;
using Ref = vak::mode::SpongeRef<VAK_WIDTH, LibraryOps>;

void start(unsigned char *state) { ops.initialize(state); }

void absorb(unsigned char *state, int hashbitlen, const unsigned char *data, uint64_t blocks) {
    alignas(32) unsigned char copy[state_bytes];
    Ref(ops, hashbitlen, state, copy).absorb_blocks(data, blocks);
    vak::mode::wipe(copy, sizeof copy);
    vak::mode::clear_stack_below();
    clear_vector_registers();
}

void finish(unsigned char *state, int hashbitlen, const unsigned char *tail, unsigned k,
            unsigned nbits, unsigned char *out) {
    alignas(32) unsigned char copy[state_bytes];
    Ref(ops, hashbitlen, state, copy).finish(tail, k, nbits, out);
    vak::mode::wipe(copy, sizeof copy);
    vak::mode::clear_stack_below();
    clear_vector_registers();
}

void hash(int hashbitlen, const unsigned char *data, uint64_t databitlen, unsigned char *out) {
    vak::mode::crypt_hash<VAK_WIDTH>(ops, hashbitlen, data, databitlen, out);
    vak::mode::clear_stack_below();
    clear_vector_registers();
}

}  // namespace

extern "C" const vak::lib::Flavour VAK_FLAVOUR_ENTRY = {start, absorb, finish, hash};
