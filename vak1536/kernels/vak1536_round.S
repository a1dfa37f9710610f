/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * vak1536_round: one round of the 1536-bit permutation with a caller's
 * constant vector.
 */
#include "vak1536_kernel_round.h"

#define STATE	%rdi		/* argument 1: the 192-byte state */
#define RCVEC	%rsi		/* argument 2: the 32-byte constant vector */

/*
 * void vak1536_round(void *state, const void *round_constant)
 *
 * Contract: reads the two pointers (rdi, rsi) and nothing else of the
 * caller; changes no general-purpose register and no flag; uses no stack
 * memory (no push, no call, no spill); writes ymm0..ymm9 and no other vector
 * register; returns without VZEROUPPER.  Reads the whole state with six
 * unaligned loads before anything is written, then the constant vector and
 * its own G$rotr8mask; writes the 192 state bytes once, with six unaligned
 * stores at the end.  The constant vector is four 64-bit words XORed into
 * lanes A[0][0..3] as the round's iota ({c, 0, 0, 0} gives the round R(c));
 * it may lie inside the state, as it is read before the state is written.
 * Neither pointer needs any alignment.
 *
 * Registers: rdi = state, rsi = constant vector; the half-planes are loaded
 * into ROLES_0 (vak1536_kernel_round.h) and the round leaves them in
 * ROLES_1, stored from there.
 *
 * Critical path: the load-to-use latency, one round 2P + 11L deep (see
 * VAK1536_ROUND), then the stores.
 */
VAK_FUNCTION VAK_SYMBOL(vak1536_round)
	VAK1536_LOAD_PLANES STATE, ROLES_0
	VAK1536_ROUND (RCVEC), ROLES_0
	VAK1536_STORE_PLANES STATE, ROLES_1
	ret
VAK_END_FUNCTION VAK_SYMBOL(vak1536_round)

/* Data block: the mask alone. */
	VAK1536_DATA_BLOCK_START

	.section .note.GNU-stack, "", @progbits
