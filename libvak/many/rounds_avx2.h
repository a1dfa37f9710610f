/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * What the assembler rounds of the 4-lane AVX2 engines (rounds1280_avx2.S,
 * rounds1536_avx2.S) share: preprocessed GNU assembler, AT&T syntax.
 *
 * Both keep the state lane-sliced (word j of the four messages in one ymm
 * register or one 32-byte row, message i in element i) and run one
 * permutation per call on the rows in memory, with the feed-forward:
 *
 *     void vak_lanesW_avx2_permute(uint64_t (*rows)[4], const uint64_t *feed,
 *                                  uint64_t (*scratch)[4])
 *
 * rows[j] = permute(rows)[j] ^ (rows[j] & feed) for the state's rows.  The
 * rounds keep their rotated chi values in the scratch, two rounds' worth
 * used in turns, and leave them there (the caller clears the scratch when
 * it is done with it).  Contract: ordinary function; rows, feed and scratch
 * 32-byte aligned; changes rax, rcx, r8, r9 and the flags; leaves
 * ymm0..ymm15 zero; uses no stack memory.  No branch and no address depends
 * on the data.
 *
 * The routines name some registers by number (ymm<k> for E[k]); their
 * column macros turn on the assembler's alternate macro mode only to pass
 * such numbers computed (%(expression)), and the macros they call turn it
 * off again (.noaltmacro) before anything else.
 */
#ifndef VAK_LANES_AVX2_H
#define VAK_LANES_AVX2_H

#include "vak_asm.h"

#define ROWS	%rdi		/* argument 1: the state rows, 32 bytes each */
#define FEED	%rsi		/* argument 2: the feed-forward mask, 32 bytes */
#define SCRATCH	%rdx		/* argument 3: two sets of scratch rows */
#define IN	%rax		/* the rows the round reads */
#define OUT	%rcx		/* the rows the round writes */
#define RC	%r8		/* this round's constant in the data block */
#define RCEND	%r9		/* the last round's constant */

/* A routine of libvak alone, hidden in its shared library. */
.macro VAK_LANES_FUNCTION name
VAK_FUNCTION \name
	.hidden	\name
.endm

/* v = rotl(v, r) with temporary t, 0 < r < 64. */
.macro VAK_LANES_ROTL r, v, t
	vpsllq	$\r, \v, \t
	vpsrlq	$64-\r, \v, \v
	vpor	\t, \v, \v
.endm

/* The row at off(ROWS) = v ^ (row & f), the feed-forward mask in f;
 * temporary t. */
.macro VAK_LANES_FEED_FORWARD off, v, f, t
	vpand	\off(ROWS), \f, \t
	vpxor	\t, \v, \v
	vmovdqa	\v, \off(ROWS)
.endm

/*
 * VAK_LANES_ROUNDS set, c, a0, load, end, chi, theta, feed, columns:vararg:
 * the body of a routine, its 12 rounds and the feed-forward, from the
 * routine's own column macros:
 *   load x        column x of ROWS to the column registers (a0 the first)
 *   end x         the lanes of the previous round that end in column x,
 *                 from the rows of IN, to the column registers
 *   chi x, first  this round's chi of column x, its rotated values to OUT
 *                 (first = 1 for column 0, the round's first)
 *   theta         the E values from the round's values in OUT
 *   feed x        the feed-forward of column x into ROWS, the mask in c
 * set: the offset of the second set of scratch rows; c: a register the
 * column macros leave alone for end 0 and feed (the round constant, then
 * the feed-forward mask); columns: the columns after 0.
 */
.macro VAK_LANES_ROUNDS set, c, a0, load, end, chi, theta, feed, columns:vararg
	lea	G$RC0(%rip), RC
	lea	G$RC11(%rip), RCEND
	mov	SCRATCH, OUT
	lea	\set(SCRATCH), IN
	/* round 0: the chi of the rows as they are */
	vpbroadcastq (RC), \c
	\load	0
	vpxor	\c, \a0, \a0			/* iota */
	\chi	0, 1
	.irp x, \columns
	\load	\x
	\chi	\x, 0
	.endr
	\theta
	/* rounds 1..11: the end of the previous round, then this round's chi */
1:
	xchg	IN, OUT
	sub	$32, RC
	vpbroadcastq (RC), \c
	\end	0
	vpxor	\c, \a0, \a0			/* iota */
	\chi	0, 1
	.irp x, \columns
	\end	\x
	\chi	\x, 0
	.endr
	\theta
	cmp	RCEND, RC
	jne	1b
	/* the end of round 11, and the feed-forward */
	xchg	IN, OUT
	vmovdqa	(FEED), \c
	.irp x, 0, \columns
	\end	\x
	\feed	\x
	.endr
	VAK_LANES_CLEAR
.endm

/* No state or message bits left in the vector registers: a VEX XOR of an
 * xmm register with itself zeroes the whole ymm register, and the processor
 * does it at register renaming, on no port. */
.macro VAK_LANES_CLEAR
	.irp n, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
	vpxor	%xmm\n, %xmm\n, %xmm\n
	.endr
.endm

#endif
