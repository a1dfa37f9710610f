/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * vak_lanes1536_avx2_permute: the 12 rounds of the 1536-bit permutation on
 * four messages at once, with the feed-forward, for the 4-lane AVX2 engine
 * (engines_avx2.cpp).  Preprocessed GNU assembler, AT&T syntax; what it shares
 * with the 1280-bit rounds is in rounds_avx2.h.
 *
 * The state is lane-sliced as in rounds1536.hpp: word
 * 8y + x, lane A[y][x] of the four messages, is one ymm register or one
 * 32-byte row.  The round is the same one-pass round: the chi of column x,
 * b[y][x], rotated by its plane's rho rotation and moved by its lane shift
 * (t, R) = (0, 0), (3, 3), (5, 0) for planes 0..2, gives
 *     cr[y][x + t] = rotl(b[y][x], R),
 * the parities P[z] = cr[0][z] ^ cr[1][z] ^ cr[2][z], E[z] = rotl(P[z - 1],
 * 20) ^ rotl(P[z - 1], 56), and the lane of plane y that ends in column x'
 *     rotl(cr[y][x' - t] ^ E[x' - t], R).
 *
 * The eight E values stay in registers for the whole round; the rotated chi
 * values go to memory (the scratch rows) as they are made and come back as
 * memory operands, of the XOR with E and of the parities, which are summed
 * from memory once the round's last column is done.  The end of one round
 * and the start of the next are done column by column in one pass: the
 * three lanes that end in column x' are formed in registers and go
 * straight into the next round's chi of that column.  Column x' writes
 * cr[1][x' + 3] before column x' + 3 reads the old one, so the scratch
 * holds two sets of rows, used in turns.
 *
 * A rotation is two shifts and an OR, one vpshufb for 56 bits: per round
 * 177 vector operations, 48 of them shifts.  One copy of the round is
 * looped over (its rows alternate by a swap of two pointers), so the loop
 * stays in the decoded-instruction cache.
 */
#include "rounds_avx2.h"

/* E[k] is ymm k (k = 0..7), theta's value for column k; A0..A2: the three
 * lanes of one column; X, Y, Z temporaries; M the byte shuffle for the
 * rotation by 56; C the round constant. */
#define A0	%ymm8
#define A1	%ymm9
#define A2	%ymm10
#define X	%ymm11
#define Y	%ymm12
#define Z	%ymm13
#define M	%ymm14
#define C	%ymm15

/* Offset of row (y, x) in a set of 24 rows, x taken mod 8. */
#define ROW(y, x)	(32 * (8 * (y) + ((x) & 7)))

/*
 * CHI_RHO x: the chi of column x (lanes in A0..A2, from the old values),
 * each value rotated by its plane's rotation and stored as row (y, x + t)
 * of OUT.  Overwrites A0..A2, X, Y, Z.
 */
.macro CHI_RHO x
	vpandn	A2, A1, X			/* ~a1 & a2 */
	vpandn	A0, A2, Y			/* ~a2 & a0 */
	vpandn	A1, A0, Z			/* ~a0 & a1 */
	vpxor	Y, A1, A1			/* plane 1 */
	vpxor	X, A0, A0			/* plane 0 */
	vpxor	Z, A2, A2			/* plane 2 */
	VAK_LANES_ROTL 3, A1, Y
	vmovdqa	A0, ROW(0, \x)(OUT)
	vmovdqa	A2, ROW(2, \x + 5)(OUT)
	vmovdqa	A1, ROW(1, \x + 3)(OUT)
.endm

/*
 * THETA_RHO x, e, e3, e5: the three lanes of the round (whose rotated chi
 * values are the rows of IN) that end in column x, to A0..A2: plane y's
 * rotl(cr[y][x - t] ^ E[x - t], R).  e, e3, e5: the register numbers of
 * E[x], E[x + 3] (= E[x - 5]) and E[x + 5] (= E[x - 3]).  Overwrites X.
 */
.macro THETA_RHO x, e, e3, e5
	.noaltmacro
	vpxor	ROW(1, \x + 5)(IN), %ymm\e5, A1
	vpxor	ROW(0, \x)(IN), %ymm\e, A0
	vpxor	ROW(2, \x + 3)(IN), %ymm\e3, A2
	VAK_LANES_ROTL 3, A1, X
.endm

/* E[z + 1] (register number e) from the parity of column z of OUT, which
 * the round has finished writing; E[z + 1] is free by then.  Temporaries X
 * and register number t. */
.macro THETA_E z, e, t
	.noaltmacro
	vmovdqa	ROW(0, \z)(OUT), %ymm\t
	vpxor	ROW(1, \z)(OUT), %ymm\t, %ymm\t
	vpxor	ROW(2, \z)(OUT), %ymm\t, %ymm\t	/* P[z] */
	vpsllq	$20, %ymm\t, X
	vpshufb	M, %ymm\t, %ymm\e
	vpsrlq	$44, %ymm\t, %ymm\t
	vpxor	X, %ymm\e, %ymm\e
	vpxor	%ymm\t, %ymm\e, %ymm\e
.endm

/* The column macros of VAK_LANES_ROUNDS (rounds_avx2.h), which name E[k]
 * by its register number k. */
.macro LOAD_COLUMN x
	vmovdqa	ROW(0, \x)(ROWS), A0
	vmovdqa	ROW(1, \x)(ROWS), A1
	vmovdqa	ROW(2, \x)(ROWS), A2
.endm

.macro CHI_RHO_COLUMN x, first
	CHI_RHO	\x
.endm

.macro THETA_RHO_COLUMN x
	.altmacro
	THETA_RHO \x, \x, %((\x + 3) & 7), %((\x + 5) & 7)
.endm

/* E[k] from P[k - 1], for every column, the parities in A0..A2 in turns
 * (ymm8..ymm10, free at the round's end). */
.macro THETA_ALL
	.irp z, 0, 1, 2, 3, 4, 5, 6, 7
	.altmacro
	THETA_E	\z, %((\z + 1) & 7), %(8 + \z % 3)
	.endr
.endm

.macro FEED_COLUMN x
	VAK_LANES_FEED_FORWARD ROW(0, \x), A0, C, Y
	VAK_LANES_FEED_FORWARD ROW(1, \x), A1, C, Y
	VAK_LANES_FEED_FORWARD ROW(2, \x), A2, C, Y
.endm

/*
 * void vak_lanes1536_avx2_permute(uint64_t (*rows)[4], const uint64_t *feed,
 *                                 uint64_t (*scratch)[4])
 *
 * The 12 rounds, constants RC[0] .. RC[11], and the feed-forward on the 24
 * rows, as rounds_avx2.h describes; the scratch is 48 rows (1,536 bytes).
 *
 * Registers: E ymm0..ymm7, one column's lanes ymm8..ymm10, temporaries
 * ymm11..ymm13, the byte shuffle ymm14, the round constant ymm15.
 *
 * Critical path: each E needs the chi of three columns, and the next round
 * needs every E: per round E, then one column's XOR, rotation, chi,
 * rotation, the store and the load of the parity, its two XORs, far less
 * than the 59 cycles that the round's 177 operations take on three ports.
 */
VAK_LANES_FUNCTION vak_lanes1536_avx2_permute
	vmovdqa	G$rotr8mask(%rip), M
	VAK_LANES_ROUNDS ROW(3, 0), C, A0, LOAD_COLUMN, THETA_RHO_COLUMN, CHI_RHO_COLUMN, THETA_ALL, FEED_COLUMN, 1, 2, 3, 4, 5, 6, 7
	ret
VAK_END_FUNCTION vak_lanes1536_avx2_permute

/* Data block: the byte shuffle of the rotation by 56 (each element's byte
 * i takes byte i + 1, mod 8), then the round constants, G$RC11 down to
 * G$RC0 at 32-byte steps (RC[i] in the first 8 bytes of each). */
	VAK_DATA_BLOCK G$rotr8mask, 1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8
	VAK_RC_VECTORS_12

	.section .note.GNU-stack, "", @progbits
