/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * Vak hash: public C interface (C99 and C++).
 *
 * Nine shared libraries implement the same hash; link against (or dlopen)
 * exactly one of them:
 *
 *   library                 width  state-interface prefix  needs
 *   libvak1280-plain.so     1280   Vak1280_plain           baseline x86-64
 *   libvak1280-avx2.so      1280   Vak1280_avx2            AVX2
 *   libvak1280-kernel.so    1280   Vak1280_avx2            AVX2
 *   libvak1280-kernel-absorb.so 1280 Vak1280_avx2          AVX2
 *   libvak1536-plain.so     1536   Vak1536_plain           baseline x86-64
 *   libvak1536-avx2.so      1536   Vak1536_avx2            AVX2
 *   libvak1536-kernel.so    1536   Vak1536_avx2            AVX2
 *   libvak1280-avx512.so    1280   Vak1280_avx512          AVX-512F, AVX-512VL
 *   libvak1536-avx512.so    1536   Vak1536_avx512          AVX-512F, AVX-512VL
 *
 * Libraries of one width give identical digests; they differ only in speed.
 * No library checks the processor: pick one the processor supports.
 */
#ifndef VAK_VAK_H
#define VAK_VAK_H

#include <stdint.h>

#include "vak_state_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* State sizes in bytes. */
#define VAK1280_STATE_BYTES 160
#define VAK1536_STATE_BYTES 192

/*
 * One-shot hash.  hashbitlen is 512, 768 or 1024; the message is databitlen
 * bits long, its bits numbered from the most significant bit of each byte, so
 * ceil(databitlen / 8) bytes are read from data (none when databitlen is 0).
 * Exactly hashbitlen / 8 bytes are written to hashval, which may overlap data.
 * Returns 0, or 1 without touching hashval when hashbitlen is refused.
 */
int CryptHash(int hashbitlen, const unsigned char *data, uint64_t databitlen, unsigned char *hashval);

VAK_DECLARE_STATE_INTERFACE(Vak1280_plain);
VAK_DECLARE_STATE_INTERFACE(Vak1280_avx2);
VAK_DECLARE_STATE_INTERFACE(Vak1536_plain);
VAK_DECLARE_STATE_INTERFACE(Vak1536_avx2);
VAK_DECLARE_STATE_INTERFACE(Vak1280_avx512);
VAK_DECLARE_STATE_INTERFACE(Vak1536_avx512);

/*
 * Kernels of libvak1280-kernel.so and libvak1280-kernel-absorb.so.
 * vak_permute12 / vak_permute6: the 12 rounds / the last 6 rounds.
 * vak_round_k: one round, the k-th from the end of the 12-round sequence;
 * calling vak_round_n .. vak_round_1 in order runs the last n rounds.
 */
void vak_permute12(void *state);
void vak_permute6(void *state);
void vak_round_1(void *state);
void vak_round_2(void *state);
void vak_round_3(void *state);
void vak_round_4(void *state);
void vak_round_5(void *state);
void vak_round_6(void *state);
void vak_round_7(void *state);
void vak_round_8(void *state);
void vak_round_9(void *state);
void vak_round_10(void *state);
void vak_round_11(void *state);
void vak_round_12(void *state);

/*
 * Absorb kernels of libvak1280-kernel-absorb.so: absorb count whole blocks of
 * 88, 56 or 24 bytes (the rates of 512-, 768- and 1024-bit digests), each
 * followed by the 12-round permutation and the feed-forward.  The blocks must
 * not overlap the state.
 */
void vak_absorb_blocks_dm_r88(void *state, const unsigned char *data, uint64_t count);
void vak_absorb_blocks_dm_r56(void *state, const unsigned char *data, uint64_t count);
void vak_absorb_blocks_dm_r24(void *state, const unsigned char *data, uint64_t count);

/*
 * Kernels of libvak1536-kernel.so.  vak1536_round runs one round whose first
 * step XORs the four 64-bit words at round_constant (32 bytes) into the first
 * four lanes; {c, 0, 0, 0} gives the round with constant c.
 */
void vak1536_p12(void *state);
void vak1536_round(void *state, const void *round_constant);

#ifdef __cplusplus
}
#endif

#endif
