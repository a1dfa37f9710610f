// SPDX-License-Identifier: MIT OR Apache-2.0
// Planted faults in compiled code for the disassembly rule (vak-ct-disasm
// --plant): a small sponge in the shape of the mode, built with the AVX-512
// flags like the AVX-512 libraries' units, where the compiler spills,
// reloads and schedules as it does there.  Test only: nothing links it.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

[[gnu::noinline]] void mix(unsigned char *state) {
    __m512i a = _mm512_loadu_si512(state), b = _mm512_loadu_si512(state + 64);
    for (int r = 0; r < 12; ++r) {
        a = _mm512_ternarylogic_epi64(a, b, _mm512_rol_epi64(a, 7), 0x96);
        b = _mm512_alignr_epi64(b, a, 3);
    }
    _mm512_storeu_si512(state, a);
    _mm512_storeu_si512(state + 64, b);
}

}  // namespace

// Absorbs whole blocks of 64 bytes, and skips the permutation after a block
// whose first byte is zero: a branch on a message byte.
extern "C" void vak_plant_mode_branch_on_message(unsigned char *state, const unsigned char *data,
                                                 size_t blocks) {
    for (size_t i = 0; i < blocks; ++i, data += 64) {
        for (int k = 0; k < 64; k += 8) {
            uint64_t s, d;
            std::memcpy(&s, state + k, 8);
            std::memcpy(&d, data + k, 8);
            s ^= d;
            std::memcpy(state + k, &s, 8);
        }
        if (data[0] != 0) mix(state);
    }
}

// Pads a tail of n < 64 bytes at the position the last message byte gives:
// an address computed from a message byte.
extern "C" void vak_plant_mode_secret_offset(unsigned char *state, const unsigned char *tail, size_t n) {
    unsigned char block[64] = {};
    std::memcpy(block, tail, n);
    block[n == 0 ? 0 : tail[n - 1] & 63] ^= 0x80;
    for (int k = 0; k < 64; ++k) state[k] ^= block[k];
    mix(state);
}
