/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * The round of the 1536-bit vector kernels, shared by vak1536_p12.S and
 * vak1536_round.S (preprocessed GNU assembler, AT&T syntax).
 *
 * A half-plane is four consecutive lanes of one plane in one ymm register:
 * the low half (x = 0..3) of plane y lives at state bytes 64y, the high half
 * (x = 4..7) at 64y + 32.  Element k of a register is lane 4h + k.
 *
 * Notation: sh_t(X) is the plane X with its lanes moved up by t positions,
 * sh_t(X)[x] = X[x - t mod 8].  A move by 4 swaps the two half-planes and
 * costs nothing (the registers change roles); any other move costs a vpermq
 * of each half-plane and two vpblendd that exchange elements between them.
 */
#ifndef VAK1536_KERNEL_ROUND_H
#define VAK1536_KERNEL_ROUND_H

#include "vak_asm.h"

/* The ten ymm registers of the round, named by their roles in round 0. */
#define A0L	%ymm0
#define A0H	%ymm1
#define A1L	%ymm2
#define A1H	%ymm3
#define A2L	%ymm4
#define A2H	%ymm5
#define T0	%ymm6
#define T1	%ymm7
#define T2	%ymm8
#define T3	%ymm9

/*
 * Register roles round by round, in the order VAK1536_ROUND takes them: the
 * six half-planes (plane 0 low, high, plane 1 low, high, plane 2 low, high),
 * then four temporaries.  A round leaves the state in other registers than
 * it found it; the next round is called with the roles renamed, ROLES_0 ->
 * ROLES_1 -> ROLES_2 -> ROLES_0, so after 3, 6, 9 and 12 rounds the state is
 * back in ROLES_0.
 */
#define ROLES_0 A0L, A0H, A1L, A1H, A2L, A2H, T0, T1, T2, T3
#define ROLES_1 A0L, A0H, T3, A1L, A2H, T0, A2L, T1, T2, A1H
#define ROLES_2 A0L, A0H, A1H, T3, T0, A2L, A2H, T1, T2, A1L

/* Six unaligned 256-bit loads / stores of the whole state at base; the
 * temporaries of a role list are ignored. */
.macro VAK1536_LOAD_PLANES base, a0l, a0h, a1l, a1h, a2l, a2h, temps:vararg
	vmovdqu	0(\base), \a0l
	vmovdqu	32(\base), \a0h
	vmovdqu	64(\base), \a1l
	vmovdqu	96(\base), \a1h
	vmovdqu	128(\base), \a2l
	vmovdqu	160(\base), \a2h
.endm

.macro VAK1536_STORE_PLANES base, a0l, a0h, a1l, a1h, a2l, a2h, temps:vararg
	vmovdqu	\a0l, 0(\base)
	vmovdqu	\a0h, 32(\base)
	vmovdqu	\a1l, 64(\base)
	vmovdqu	\a1h, 96(\base)
	vmovdqu	\a2l, 128(\base)
	vmovdqu	\a2h, 160(\base)
.endm

/*
 * Steps of VAK1536_ROUND on one half (low or high) of the three planes.
 *
 * VAK1536_CHI_HALF: chi with every AND-NOT from the old planes, b0 = a0 ^
 * ~a1 & a2, b1 = a1 ^ ~a2 & a0, b2 = a2 ^ ~a0 & a1, in place; t0..t2 are
 * overwritten.
 */
.macro VAK1536_CHI_HALF a0, a1, a2, t0, t1, t2
	vpandn	\a0, \a2, \t0
	vpandn	\a2, \a1, \t1
	vpandn	\a1, \a0, \t2
	vpxor	\t0, \a1, \a1
	vpxor	\t1, \a0, \a0
	vpxor	\t2, \a2, \a2
.endm

/* VAK1536_ROTL3: x = rotl(x, 3) in every element; t is overwritten. */
.macro VAK1536_ROTL3 x, t
	vpsllq	$3, \x, \t
	vpsrlq	$61, \x, \x
	vpor	\t, \x, \x
.endm

/*
 * VAK1536_THETA_HALF: s becomes E = rotl(s, 20) ^ rotl(s, 56) (the rotation
 * by 56 one vpshufb with G$rotr8mask); x ^= E, its rotl(s, 56) part first and
 * the shifted part last; a0 ^= E.  t and u are overwritten.
 */
.macro VAK1536_THETA_HALF s, x, a0, t, u
	vpsllq	$20, \s, \t
	vpsrlq	$44, \s, \u
	vpshufb	G$rotr8mask(%rip), \s, \s
	vpor	\u, \t, \t
	vpxor	\s, \x, \x
	vpxor	\t, \s, \s
	vpxor	\t, \x, \x
	vpxor	\s, \a0, \a0
.endm

/*
 * VAK1536_ROUND rc, a0l, a0h, a1l, a1h, a2l, a2h, t0, t1, t2, t3
 *
 * One round R(c): iota, chi, rho, theta, rho.  rc is a memory operand
 * holding the 32-byte constant vector XORed into plane 0's low half.
 * In: the half-planes in a0l .. a2h.  Out: plane 0 in (a0l, a0h), plane 1
 * in (t3, a1l), plane 2 in (a2h, t0); a1h, a2l, t1, t2 are free (ROLES_k ->
 * ROLES_k+1).  Reads nothing but rc and G$rotr8mask from memory; writes only
 * the ten registers named.
 *
 * The steps are regrouped, with the same result.  With B0, B1, B2 the planes
 * after chi and R1 = rotl(B1, 3):
 *   - chi takes all three AND-NOT terms from the planes before the step (the
 *     in-place order gives the same planes) and is two operations deep;
 *   - the first rho leaves C0 = B0, C1 = sh_3(R1), C2 = sh_5(B2), so theta's
 *     parity moved up by one lane is S = sh_1(P) = sh_1(B0) ^ sh_4(R1) ^
 *     sh_6(B2): computed straight from the chi planes, with sh_4 free and no
 *     permute after the parity; E = rotl(S, 20) ^ rotl(S, 56);
 *   - plane 0: B0 ^ E;
 *   - plane 1: rotl(sh_3(C1 ^ E), 3), E XORed in as its two parts (the
 *     shifted one last) and the rotation done after the lane move;
 *   - plane 2: sh_5(C2 ^ E) = G2 ^ sh_5(E) with G2 = sh_2(B2) = sh_4(sh_6(B2)),
 *     the half-planes of sh_6(B2) that S needs anyway, swapped.
 *
 * Critical path, with P the latency of vpermq and L that of the other
 * operations; the late plane is plane 1, every step one instruction:
 *   chi B0, B2        A1 > vpandn > vpxor                         2L
 *   S                 vpermq > vpblendd > vpxor > vpxor           P + 3L
 *   theta, plane 1    shift > vpor > vpxor                        3L
 *   rho, plane 1      vpermq > vpblendd > shift > vpor            P + 3L
 * that is 2P + 11L per round: 30 cycles with P = 4, L = 2.  Plane 2 is ready
 * one L earlier (sh_5(E) ^ G2), plane 0 four L earlier; R1, C1 and G2 are
 * off the path.  One round has 67 instructions: 10 vpermq, 2 vpshufb and 12
 * shifts share three of the four vector pipes.
 */
.macro VAK1536_ROUND rc, a0l, a0h, a1l, a1h, a2l, a2h, t0, t1, t2, t3
	/* iota */
	vpxor	\rc, \a0l, \a0l

	/* chi */
	VAK1536_CHI_HALF \a0l, \a1l, \a2l, \t0, \t1, \t2
	VAK1536_CHI_HALF \a0h, \a1h, \a2h, \t0, \t1, \t2

	/* R1 = rotl(B1, 3) */
	VAK1536_ROTL3 \a1l, \t0
	VAK1536_ROTL3 \a1h, \t1

	/* S = sh_1(B0) ^ sh_4(R1) ^ sh_6(B2) in (t2, t1).
	 * sh_1: vpermq (3, 0, 1, 2), element 0 from the other half;
	 * sh_6: vpermq (2, 3, 0, 1), elements 2, 3 from the other half. */
	vpermq	$0x93, \a0l, \t0
	vpermq	$0x93, \a0h, \t1
	vpermq	$0x4e, \a2l, \a2l
	vpermq	$0x4e, \a2h, \a2h
	vpblendd $0x03, \t1, \t0, \t2		/* sh_1(B0) lanes 7 0 1 2 */
	vpblendd $0x03, \t0, \t1, \t1		/* sh_1(B0) lanes 3 4 5 6 */
	vpxor	\a1h, \t2, \t2
	vpxor	\a1l, \t1, \t1
	vpblendd $0xF0, \a2h, \a2l, \t0		/* sh_6(B2) lanes 2 3 4 5 = G2 hi */
	vpblendd $0xF0, \a2l, \a2h, \a2h	/* sh_6(B2) lanes 6 7 0 1 = G2 lo */
	vpxor	\t0, \t2, \t2
	vpxor	\a2h, \t1, \t1

	/* C1 = sh_3(R1) in (a2l, a1l): vpermq (1, 2, 3, 0), element 3 from
	 * the other half */
	vpermq	$0x39, \a1l, \a1l
	vpermq	$0x39, \a1h, \a1h
	vpblendd $0xC0, \a1l, \a1h, \a2l	/* lanes 5 6 7 0 */
	vpblendd $0xC0, \a1h, \a1l, \a1l	/* lanes 1 2 3 4 */

	/* theta, per half: E into t2 / t1, X1 = C1 ^ E, plane 0 ^= E */
	VAK1536_THETA_HALF \t2, \a2l, \a0l, \a1h, \t3
	VAK1536_THETA_HALF \t1, \a1l, \a0h, \a1h, \t3

	/* rho of plane 1: sh_3(X1), then rotl 3, into (t3, a1l) */
	vpermq	$0x39, \a2l, \a2l
	vpermq	$0x39, \a1l, \a1l
	vpermq	$0x93, \t2, \t2			/* sh_5(E) below */
	vpermq	$0x93, \t1, \t1
	vpblendd $0xC0, \a2l, \a1l, \t3
	vpblendd $0xC0, \a1l, \a2l, \a1l
	vpsllq	$3, \t3, \a1h
	vpsrlq	$61, \t3, \t3
	vpsllq	$3, \a1l, \a2l
	vpsrlq	$61, \a1l, \a1l
	vpor	\a1h, \t3, \t3
	vpor	\a2l, \a1l, \a1l

	/* plane 2 = G2 ^ sh_5(E) into (a2h, t0): vpermq (3, 0, 1, 2),
	 * elements 1..3 from the other half */
	vpblendd $0xFC, \t1, \t2, \a1h		/* sh_5(E) lanes 3 4 5 6 */
	vpblendd $0xFC, \t2, \t1, \t1		/* sh_5(E) lanes 7 0 1 2 */
	vpxor	\a1h, \a2h, \a2h
	vpxor	\t1, \t0, \t0
.endm

/*
 * Start of a kernel's read-only data block: glob_data on a 32-byte boundary,
 * then the byte shuffle that rotates every 64-bit element right by 8 (left
 * by 56): result byte j of a 16-byte half takes source byte mask[j].  Each
 * kernel has its own copy; the 12-round kernel's constant vectors follow,
 * highest index first (VAK_RC_VECTORS_12).
 */
.macro VAK1536_DATA_BLOCK_START
	VAK_DATA_BLOCK G$rotr8mask, 1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8
.endm

#endif
