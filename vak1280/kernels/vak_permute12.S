/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * vak_permute12: the 12-round 1280-bit permutation, and the multi-block
 * absorb kernels vak_absorb_blocks_dm_r88 / _r56 / _r24, which run the same
 * twelve rounds and read the same data block.
 *
 * The absorb kernels are assembled only when VAK_ABSORB_KERNELS is 1 (the
 * library with absorb kernels); the data block is the same either way.
 */
#include "vak_kernel_round.h"

#define STATE	%rdi		/* argument 1: the 160-byte state */
#define DATA	%rsi		/* argument 2 (absorb): the first block */
#define COUNT	%rdx		/* argument 3 (absorb): number of blocks */

/* The twelve rounds, constants G$RC0 .. G$RC11; planes in A0..A4 before and after. */
.macro VAK_TWELVE_ROUNDS
	VAK_SIX_ROUNDS 0, 1, 2, 3, 4, 5
	VAK_SIX_ROUNDS 6, 7, 8, 9, 10, 11
.endm

/*
 * void vak_permute12(void *state)
 *
 * Contract: reads the state pointer (rdi) and nothing else of the caller;
 * changes no general-purpose register and no flag; uses no stack memory (no
 * frame, nothing saved, so any stack alignment will do); writes ymm0..ymm8
 * and no other vector register; returns without VZEROUPPER.  The state
 * needs no alignment.
 *
 * Registers: rdi = state; planes in ymm0..ymm4 (A0..A4), lanes in the
 * element order 0, 2, 1, 3, on entry to the rounds and after them;
 * ymm5..ymm8 temporaries, roles renamed round by round (vak_kernel_round.h).
 *
 * Critical path: five loads with their vpermq into the kernels' element
 * order, then twelve rounds back to back, each two dependent vpermq and
 * eleven dependent simple operations deep (see VAK_ROUND), then the vpermq
 * back and the stores; nothing else in the routine is on it.
 */
VAK_FUNCTION VAK_SYMBOL(vak_permute12)
	VAK_LOAD_PLANES STATE
	VAK_TWELVE_ROUNDS
	VAK_STORE_PLANES STATE
	ret
VAK_END_FUNCTION VAK_SYMBOL(vak_permute12)

#if VAK_ABSORB_KERNELS

/* Feed-forward copies of the planes and two registers for partial blocks. */
#define C0	%ymm9
#define C1	%ymm10
#define C2	%ymm11
#define C3	%ymm12
#define C4	%ymm13
#define TAIL	%ymm14		/* the 24 bytes of the plane where the rate ends */
#define TAIL_X	%xmm14
#define LANE2_X	%xmm15		/* its third lane */

/* plane ^= the 32 bytes at offset off of the block, in the kernels'
 * element order (see VAK_ORDER). */
.macro VAK_XOR_PLANE off, plane
	vpermq	$0xd8, \off(DATA), TAIL
	vpxor	TAIL, \plane, \plane
.endm

/* plane ^= the 24 bytes at offset off of the block, lane 3 unchanged:
 * a 16-byte and an 8-byte load, so exactly the block's bytes are read. */
.macro VAK_XOR_TAIL off, plane
	vmovdqu	\off(DATA), TAIL_X		/* lanes 0, 1; lanes 2, 3 zero */
	vmovq	\off+16(DATA), LANE2_X
	vinserti128 $1, LANE2_X, TAIL, TAIL	/* lane 2; lane 3 stays zero */
	VAK_ORDER TAIL
	vpxor	TAIL, \plane, \plane
.endm

.macro VAK_XOR_BLOCK_R88			/* bytes 0..87: planes 0, 1, 3 lanes of 2 */
	VAK_XOR_PLANE 0, A0
	VAK_XOR_PLANE 32, A1
	VAK_XOR_TAIL 64, A2
.endm

.macro VAK_XOR_BLOCK_R56			/* bytes 0..55: plane 0, 3 lanes of 1 */
	VAK_XOR_PLANE 0, A0
	VAK_XOR_TAIL 32, A1
.endm

.macro VAK_XOR_BLOCK_R24			/* bytes 0..23: 3 lanes of plane 0 */
	VAK_XOR_TAIL 0, A0
.endm

/*
 * void vak_absorb_blocks_dm_rR(void *state, const unsigned char *data,
 *                             uint64_t count)
 *
 * For each of count blocks of R bytes: XOR the block into state bytes
 * 0..R-1, keep a copy x of the state, run the 12 rounds, XOR x back in.
 *
 * Contract: ordinary function; changes only rsi and rdx (advanced data
 * pointer, count down to 0), the flags and ymm0..ymm15; rdi and every other
 * general-purpose register are preserved; uses no stack memory; reads
 * exactly count * R bytes at data, writes only the 160 state bytes, once,
 * after the last block.  No alignment needed; the blocks must not overlap
 * the state.
 *
 * Registers: rdi = state, rsi = data, rdx = count; planes ymm0..ymm4 and
 * temporaries ymm5..ymm8 as in vak_permute12, copies ymm9..ymm13, partial
 * block ymm14/ymm15.  The state stays in registers from the first block to
 * the last.
 *
 * Critical path: per block the 12 rounds plus one XOR for the block and
 * one for the feed-forward; the block loads (with their vpermq into the
 * kernels' element order), the copies and the loop counter run ahead of
 * the rounds.
 */
.macro VAK_ABSORB_KERNEL name, rate, xor_block
VAK_FUNCTION \name
	VAK_LOAD_PLANES STATE
	test	COUNT, COUNT
	jz	2f
1:
	\xor_block
	vmovdqa	A0, C0
	vmovdqa	A1, C1
	vmovdqa	A2, C2
	vmovdqa	A3, C3
	vmovdqa	A4, C4
	VAK_TWELVE_ROUNDS
	vpxor	C0, A0, A0			/* feed-forward */
	vpxor	C1, A1, A1
	vpxor	C2, A2, A2
	vpxor	C3, A3, A3
	vpxor	C4, A4, A4
	add	$\rate, DATA
	dec	COUNT
	jnz	1b
2:
	VAK_STORE_PLANES STATE
	ret
VAK_END_FUNCTION \name
.endm

VAK_ABSORB_KERNEL VAK_SYMBOL(vak_absorb_blocks_dm_r88), 88, VAK_XOR_BLOCK_R88
VAK_ABSORB_KERNEL VAK_SYMBOL(vak_absorb_blocks_dm_r56), 56, VAK_XOR_BLOCK_R56
VAK_ABSORB_KERNEL VAK_SYMBOL(vak_absorb_blocks_dm_r24), 24, VAK_XOR_BLOCK_R24

#endif /* VAK_ABSORB_KERNELS */

/* Data block: the mask, then G$RC11 down to G$RC0 (RC[11] .. RC[0]). */
	VAK_DATA_BLOCK_START
	VAK_RC_VECTORS_12

	.section .note.GNU-stack, "", @progbits
