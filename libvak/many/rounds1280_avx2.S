/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * vak_lanes1280_avx2_permute: the 12 rounds of the 1280-bit permutation on
 * four messages at once, with the feed-forward, for the 4-lane AVX2 engine
 * (engines_avx2.cpp).  Preprocessed GNU assembler, AT&T syntax.
 *
 * The state is lane-sliced as in rounds1280.hpp: word
 * 4y + x, lane A[y][x] of the four messages (message i in element i), is
 * one ymm register or one 32-byte row.  The round is the same one-pass
 * round: chi column by column, each chi value c rotated by its plane's rho
 * rotation r = rotl(c, R) (R = 0, 5, 24, 1, 3 for planes 0..4, lane shifts
 * t = 0, 1, 3, 0, 2), the column parities P[x] of those rotated values
 * (r of plane y, column x, counts for column x + t), E[x] = rotl(P[x - 1],
 * 5) ^ rotl(P[x - 1], 14), and the lane of plane y that ends in column x'
 *     rotl(r[y][x' - 2t] ^ E[x' - t], R).
 *
 * Twenty state words do not fit in the sixteen ymm registers besides the
 * parities, so the rotated chi values go to memory (the scratch rows) as
 * they are made, and come back as memory operands of the XOR with E.  The
 * end of one round and the start of the next are done column by column in
 * one pass: the five lanes that end in column x' are formed in registers
 * and go straight into the next round's chi of that column.  A round
 * writes its values while the previous round's are still being read
 * (column x' writes r[1][x'] before column x' + 2 reads the old one), so
 * the scratch holds two sets of rows, used in turns.
 *
 * A rotation is two shifts and an OR (an add, a shift and an OR for 1 bit;
 * one vpshufb for 24 bits): per round 185 vector operations, 56 of them
 * shifts, which this code leaves to the processor to spread over its
 * vector ports; the memory operands and stores use the load and store
 * ports.  One copy of the round is looped over (its rows alternate by a
 * swap of two pointers), so the loop stays in the decoded-instruction
 * cache.
 */
#include "rounds_avx2.h"

/* E[0..3]: theta's values for each column; P[0..3]: the parities being
 * summed; A0..A4: the five lanes of one column; X, Y temporaries; M the
 * byte shuffle for the rotation by 24. */
#define E0	%ymm0
#define E1	%ymm1
#define E2	%ymm2
#define E3	%ymm3
#define P0	%ymm4
#define P1	%ymm5
#define P2	%ymm6
#define P3	%ymm7
#define A0	%ymm8
#define A1	%ymm9
#define A2	%ymm10
#define A3	%ymm11
#define A4	%ymm12
#define X	%ymm13
#define Y	%ymm14
#define M	%ymm15

/* Offset of row (y, x) in a set of 20 rows, x taken mod 4. */
#define ROW(y, x)	(32 * (4 * (y) + ((x) & 3)))

/*
 * TO_PARITY first, off, p, v, op, operands: the last operation of a rotated
 * chi value, op with the given source operands, and the value stored at
 * off(OUT) and summed into the parity p.  With first, the value is the
 * first of p's terms and op writes p itself; else op writes v.
 */
.macro TO_PARITY first, off, p, v, op, operands:vararg
.if \first
	\op	\operands, \p
	vmovdqa	\p, \off(OUT)
.else
	\op	\operands, \v
	vmovdqa	\v, \off(OUT)
	vpxor	\v, \p, \p
.endif
.endm

/*
 * CHI_RHO x, first, px, px1, px2, px3: the chi of column x (lanes in
 * A0..A4), each value rotated by its plane's rotation, stored as row (y, x)
 * of OUT and summed into the parity of column x + t (px .. px3: P[x],
 * P[x + 1], P[x + 2], P[x + 3], the register numbers).  first = 1 for the
 * round's first column, whose values start the parities.  Overwrites A2,
 * A3, A4, X, Y.
 */
.macro CHI_RHO x, first, px, px1, px2, px3
	.noaltmacro
	/* plane 1: a1 ^ (~a2 & a3), rotl 5, to P[x + 1] */
	vpandn	A3, A2, X
	vpxor	A1, X, X
	vpsllq	$5, X, Y
	vpsrlq	$59, X, X
	TO_PARITY \first, ROW(1, \x), %ymm\px1, X, vpor, Y, X
	/* plane 0: a0 ^ (~a1 & a2), no rotation, to P[x] */
	vpandn	A2, A1, Y
	TO_PARITY \first, ROW(0, \x), %ymm\px, Y, vpxor, A0, Y
	/* plane 2: a2 ^ (~a3 & a4), rotl 24, to P[x + 3]; a2 is dead after */
	vpandn	A4, A3, X
	vpxor	X, A2, A2
	TO_PARITY \first, ROW(2, \x), %ymm\px3, A2, vpshufb, M, A2
	/* plane 3: a3 ^ (~a4 & a0), rotl 1, to P[x] (never its first term) */
	vpandn	A0, A4, X
	vpxor	X, A3, A3
	vpaddq	A3, A3, X
	vpsrlq	$63, A3, A3
	TO_PARITY 0, ROW(3, \x), %ymm\px, A3, vpor, X, A3
	/* plane 4: a4 ^ (~a0 & a1), rotl 3, to P[x + 2] */
	vpandn	A1, A0, X
	vpxor	X, A4, A4
	vpsllq	$3, A4, X
	vpsrlq	$61, A4, A4
	TO_PARITY \first, ROW(4, \x), %ymm\px2, A4, vpor, X, A4
.endm

/*
 * THETA_RHO x, ex, ex1, ex2, ex3: the five lanes of the round (whose
 * rotated chi values are the rows of IN) that end in column x, to A0..A4:
 * plane y's rotl(r[y][x - 2t] ^ E[x - t], R).  ex .. ex3: the register
 * numbers of E[x] .. E[x + 3].  Overwrites X.
 */
.macro THETA_RHO x, ex, ex1, ex2, ex3
	.noaltmacro
	vpxor	ROW(0, \x)(IN), %ymm\ex, A0
	vpxor	ROW(1, \x + 2)(IN), %ymm\ex3, A1
	VAK_LANES_ROTL 5, A1, X
	vpxor	ROW(2, \x + 2)(IN), %ymm\ex1, A2
	vpshufb	M, A2, A2
	vpxor	ROW(3, \x)(IN), %ymm\ex, A3
	vpaddq	A3, A3, X
	vpsrlq	$63, A3, A3
	vpor	X, A3, A3
	vpxor	ROW(4, \x)(IN), %ymm\ex2, A4
	VAK_LANES_ROTL 3, A4, X
.endm

/* e = rotl(p, 5) ^ rotl(p, 14); p is dead after.  The two rotations'
 * halves do not overlap, so their ORs are XORs. */
.macro THETA_E e, p, t
	vpsllq	$5, \p, \t
	vpsllq	$14, \p, \e
	vpxor	\t, \e, \e
	vpsrlq	$59, \p, \t
	vpxor	\t, \e, \e
	vpsrlq	$50, \p, \p
	vpxor	\p, \e, \e
.endm

/* E[x] from P[x - 1], for every column. */
.macro THETA_ALL
#if defined(VAK_CT_PLANT)
	/* The constant-time checks' planted fault (the planted copy of libvak
	 * that tests/assurance builds and only disassembles): a division of a
	 * state word after theta.  It breaks the rows; never in libvak. */
	vmovq	%xmm0, %rax
	xor	%edx, %edx
	div	%rax
#endif
	THETA_E	E0, P3, X
	THETA_E	E1, P0, Y
	THETA_E	E2, P1, X
	THETA_E	E3, P2, Y
.endm

/* The column macros of VAK_LANES_ROUNDS (rounds_avx2.h), which name E[k]
 * and P[k] by their register numbers, k and 4 + k. */
.macro LOAD_COLUMN x
	vmovdqa	ROW(0, \x)(ROWS), A0
	vmovdqa	ROW(1, \x)(ROWS), A1
	vmovdqa	ROW(2, \x)(ROWS), A2
	vmovdqa	ROW(3, \x)(ROWS), A3
	vmovdqa	ROW(4, \x)(ROWS), A4
.endm

.macro CHI_RHO_COLUMN x, first
	.altmacro
	CHI_RHO	\x, \first, %(4 + (\x & 3)), %(4 + ((\x + 1) & 3)), %(4 + ((\x + 2) & 3)), %(4 + ((\x + 3) & 3))
.endm

.macro THETA_RHO_COLUMN x
	.altmacro
	THETA_RHO \x, %(\x & 3), %((\x + 1) & 3), %((\x + 2) & 3), %((\x + 3) & 3)
.endm

.macro FEED_COLUMN x
	VAK_LANES_FEED_FORWARD ROW(0, \x), A0, Y, X
	VAK_LANES_FEED_FORWARD ROW(1, \x), A1, Y, X
	VAK_LANES_FEED_FORWARD ROW(2, \x), A2, Y, X
	VAK_LANES_FEED_FORWARD ROW(3, \x), A3, Y, X
	VAK_LANES_FEED_FORWARD ROW(4, \x), A4, Y, X
.endm

/*
 * void vak_lanes1280_avx2_permute(uint64_t (*rows)[4], const uint64_t *feed,
 *                                 uint64_t (*scratch)[4])
 *
 * The 12 rounds, constants RC[0] .. RC[11], and the feed-forward on the 20
 * rows, as rounds_avx2.h describes; the scratch is 40 rows (1,280 bytes).
 *
 * Registers: E0..E3 ymm0..ymm3, parities ymm4..ymm7, one column's lanes
 * ymm8..ymm12, temporaries ymm13, ymm14, the byte shuffle ymm15.
 *
 * Critical path: each round's parities need every column of its chi, and
 * the next round needs every parity: per round E, then one column's XOR,
 * rotation, chi, rotation and parity XOR, about 11 dependent operations,
 * far less than the 62 cycles that the round's 185 operations take on
 * three ports: the work bounds the round, not the chain.
 */
VAK_LANES_FUNCTION vak_lanes1280_avx2_permute
	vmovdqa	G$rotr40mask(%rip), M
	VAK_LANES_ROUNDS ROW(5, 0), Y, A0, LOAD_COLUMN, THETA_RHO_COLUMN, CHI_RHO_COLUMN, THETA_ALL, FEED_COLUMN, 1, 2, 3
	ret
VAK_END_FUNCTION vak_lanes1280_avx2_permute

/* Data block: the byte shuffle of the rotation by 24 (each element's byte
 * i takes byte i - 3, mod 8), then the round constants, G$RC11 down to
 * G$RC0 at 32-byte steps (RC[i] in the first 8 bytes of each). */
	VAK_DATA_BLOCK G$rotr40mask, 5, 6, 7, 0, 1, 2, 3, 4, 13, 14, 15, 8, 9, 10, 11, 12
	VAK_RC_VECTORS_12

	.section .note.GNU-stack, "", @progbits
