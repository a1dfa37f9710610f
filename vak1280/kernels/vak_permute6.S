/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * vak_permute6: the last six rounds of the 1280-bit permutation, with its
 * own data block (its G$RC0 is RC[6]).
 */
#include "vak_kernel_round.h"

#define STATE	%rdi		/* argument 1: the 160-byte state */

/*
 * void vak_permute6(void *state)
 *
 * Contract: reads the state pointer (rdi) and nothing else of the caller;
 * changes no general-purpose register and no flag; uses no stack memory;
 * writes ymm0..ymm8 and no other vector register; returns without
 * VZEROUPPER.  The state needs no alignment.
 *
 * Registers: rdi = state; planes ymm0..ymm4 (lanes in the element order
 * 0, 2, 1, 3) before and after the rounds, ymm5..ymm8 temporaries, roles
 * renamed round by round (period 6, so the planes end where they started).
 *
 * Critical path: five loads with their vpermq into the kernels' element
 * order, then six rounds back to back, each two dependent vpermq and eleven
 * dependent simple operations deep (see VAK_ROUND), then the vpermq back
 * and the stores.
 */
VAK_FUNCTION VAK_SYMBOL(vak_permute6)
	VAK_LOAD_PLANES STATE
	VAK_SIX_ROUNDS 0, 1, 2, 3, 4, 5
	VAK_STORE_PLANES STATE
	ret
VAK_END_FUNCTION VAK_SYMBOL(vak_permute6)

/* Data block: the mask, then G$RC5 down to G$RC0 (RC[11] .. RC[6]). */
	VAK_DATA_BLOCK_START
	VAK_RC_VECTORS_6

	.section .note.GNU-stack, "", @progbits
