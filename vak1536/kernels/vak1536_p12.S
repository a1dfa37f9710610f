/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * vak1536_p12: the 12-round 1536-bit permutation, in registers.
 */
#include "vak1536_kernel_round.h"

#define STATE	%rdi		/* argument 1: the 192-byte state */

/* Rounds a, b, c with G$RC<a> .. G$RC<c>; the register roles go once round
 * their cycle, so the planes stand in ROLES_0 before and after. */
.macro VAK1536_THREE_ROUNDS a, b, c
	VAK1536_ROUND G$RC\a(%rip), ROLES_0
	VAK1536_ROUND G$RC\b(%rip), ROLES_1
	VAK1536_ROUND G$RC\c(%rip), ROLES_2
.endm

/*
 * void vak1536_p12(void *state)
 *
 * Contract: reads the state pointer (rdi) and nothing else of the caller;
 * changes no general-purpose register and no flag; uses no stack memory (no
 * push, no call, no spill); writes ymm0..ymm9 and no other vector register;
 * returns without VZEROUPPER.  Reads the whole state with six unaligned
 * loads before anything is written, then only its own data block
 * (G$rotr8mask, G$RC0 .. G$RC11); writes the 192 state bytes once, with six
 * unaligned stores at the end.  The state needs no alignment.
 *
 * Registers: rdi = state; round k takes the half-planes in ROLES_(k mod 3)
 * (vak1536_kernel_round.h): plane 0 always in A0L, A0H (ymm0, ymm1); planes
 * 1 and 2 and the four temporaries rotate through ymm2..ymm9.  Rounds 0, 3,
 * 6, 9 and the final store use ROLES_0.
 *
 * Critical path: the loads, then twelve rounds back to back, each 2P + 11L
 * deep (see VAK1536_ROUND), then the stores.  Every output half-plane of a
 * round feeds the next round's chi; each round's iota, its plane-0 work and
 * its off-path permutes overlap the path.
 */
VAK_FUNCTION VAK_SYMBOL(vak1536_p12)
	VAK1536_LOAD_PLANES STATE, ROLES_0
	VAK1536_THREE_ROUNDS 0, 1, 2
	VAK1536_THREE_ROUNDS 3, 4, 5
	VAK1536_THREE_ROUNDS 6, 7, 8
	VAK1536_THREE_ROUNDS 9, 10, 11
	VAK1536_STORE_PLANES STATE, ROLES_0
	ret
VAK_END_FUNCTION VAK_SYMBOL(vak1536_p12)

/* Data block: the mask, then G$RC11 down to G$RC0 (RC[11] .. RC[0]). */
	VAK1536_DATA_BLOCK_START
	VAK_RC_VECTORS_12

	.section .note.GNU-stack, "", @progbits
