/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * The round of the 1280-bit vector kernels, shared by vak_permute12.S and
 * vak_permute6.S (preprocessed GNU assembler, AT&T syntax).
 *
 * A plane of 4 lanes is one ymm register.  Its lanes are kept in the
 * element order 0, 2, 1, 3 (element k holds lane x = 0, 2, 1, 3 for k = 0,
 * 1, 2, 3; VAK_ORDER converts at load and store), so that the lane shift
 * by two is a vpshufd within 128-bit halves, which is as fast as a XOR,
 * where a lane shift by one or three is a vpermq.  move_t(v) is the lane
 * shift by t, new[x] = old[x - t].  Lane 0 stays in element 0, so the round
 * constant vectors {c, 0, 0, 0} need no change.
 *
 * One round is iota, chi, rho, theta, rho on the five planes, with lane
 * shift and rotation (t, r) = (0, 0), (1, 5), (3, 24), (0, 1), (2, 3) for
 * planes 0..4:
 *
 *   iota   A0 ^= {c, 0, 0, 0}
 *   chi    B[y] = A[y] ^ (~A[y+1] & A[y+2])            (all from the old A)
 *   rho    C[y] = move_t(rotl(B[y], r))   (rotl 24 is one vpshufb with the
 *          rotr40 mask, the others two shifts and an OR; rotl 1 shifts left
 *          by adding the value to itself)
 *   theta  P = xor of the five C; E = rotl(Q, 5) ^ rotl(Q, 14), Q = move_1(P);
 *          every plane ^= E
 *   rho    again
 *
 * Lane moves commute with rotations and distribute over XOR, so the kernels
 * form W = rotl(P, 5) ^ rotl(P, 14) before any lane move (E = move_1(W))
 * and finish plane y as rotl(move_t(C[y]) ^ move_{t+1}(W), r):
 *
 *   plane 0   B0 ^ move_1(W)
 *   plane 1   rotl(move_2(rotl(B1, 5)) ^ move_2(W), 5)
 *   plane 2   rotl(move_2(rotl(B2, 24)) ^ W, 24)
 *   plane 3   rotl(C3, 1) ^ move_1(rotl(W, 1))
 *   plane 4   rotl(B4, 6) ^ move_3(rotl(W, 3))
 *
 * The moves of the C values are done while P is being formed, so only one
 * lane move (that of W) lies between the parity and the end of the round.
 * Planes 3 and 4 rotate W instead of their sum: with WL = (P << 5) ^
 * (P << 14), rotl(W, r) = (WL << r) ^ (P >> (59 - r)) ^ (P >> (50 - r)),
 * one shift (an addition for r = 1) after WL, not two after W.
 *
 * Registers: a round works on nine ymm registers, five planes and four
 * temporaries.  Its results land in different registers than its inputs
 * (chi writes fresh registers and plane 3 ends in the old plane-2 register),
 * so instead of moving data back the next round is called with the roles
 * renamed: round k+1 takes the planes where round k left them.  The renaming
 * has period 6, so after 6 and after 12 rounds the planes are back in
 * A0..A4.  ROLES_k below lists the registers of round k mod 6.
 */
#ifndef VAK_KERNEL_ROUND_H
#define VAK_KERNEL_ROUND_H

#include "vak_asm.h"

/* The nine ymm registers of the round, named by their roles in round 0. */
#define A0 %ymm0
#define A1 %ymm1
#define A2 %ymm2
#define A3 %ymm3
#define A4 %ymm4
#define T0 %ymm5
#define T1 %ymm6
#define T2 %ymm7
#define T3 %ymm8

/*
 * Register roles round by round: planes 0..4, then temporaries 0..3.
 * A round leaves planes 0..4 in its (t0, t1, t2, a2, t3) and frees
 * (a0, a1, a3, a4), which become the next round's temporaries.
 */
#define ROLES_0 A0, A1, A2, A3, A4, T0, T1, T2, T3
#define ROLES_1 T0, T1, T2, A2, T3, A0, A1, A3, A4
#define ROLES_2 A0, A1, A3, T2, A4, T0, T1, A2, T3
#define ROLES_3 T0, T1, A2, A3, T3, A0, A1, T2, A4
#define ROLES_4 A0, A1, T2, A2, A4, T0, T1, A3, T3
#define ROLES_5 T0, T1, A3, T2, T3, A0, A1, A2, A4
/* ROLES_5 leaves its planes in (A0, A1, A2, A3, A4): ROLES_0 again. */

/*
 * Lane moves in the kernels' element order (lanes 0, 2, 1, 3 in elements
 * 0..3): move_2 swaps the elements within each 128-bit half (vpshufd), move_1
 * and move_3 are vpermq.  VAK_ORDER converts between the state's order and
 * this one (it is its own inverse).
 */
.macro VAK_MOVE1 src, dst
	vpermq	$0x4b, \src, \dst
.endm
.macro VAK_MOVE2 src, dst
	vpshufd	$0x4e, \src, \dst
.endm
.macro VAK_MOVE3 src, dst
	vpermq	$0x1e, \src, \dst
.endm
.macro VAK_ORDER reg
	vpermq	$0xd8, \reg, \reg
.endm

/*
 * VAK_ROUND a0..a4, t0..t3, rc: one round with the constant vector at
 * symbol rc.  Reads a0..a4 and the data block; writes all nine registers.
 * Result: planes 0..4 in t0, t1, t2, a2, t3.
 *
 * Critical path, with P the latency of vpermq and L that of the other
 * operations (vpshufd included):
 *   chi of plane 1 (vpandn with late plane 3, then vpxor)    2L
 *   rho of plane 1 (shift, OR, vpermq)                       2L + P
 *   the last two parity levels (planes 1 and 4 last)         2L
 *   WL (shift, XOR)                                          2L
 *   rotl(W, 1) (addition, XOR)                               2L
 *   vpermq of it, XOR into plane 3                           P + L
 * that is 2P + 11L per round: 30 cycles with P = 4, L = 2 (a core with
 * 2-cycle vector integer operations).  Planes 1 and 4 finish at the same
 * time as plane 3, plane 0 2L and plane 2 4L earlier, so the iota XOR and
 * the chi terms that read plane 0 or 2 are off the path.
 */
.macro VAK_ROUND a0, a1, a2, a3, a4, t0, t1, t2, t3, rc
	/* iota */
	vpxor	\rc(%rip), \a0, \a0

	/* chi; planes 1 and 4 first (their rho is longest), then 2 */
	vpandn	\a3, \a2, \t1			/* ~a2 & a3 */
	vpandn	\a1, \a0, \t3			/* ~a0 & a1 */
	vpandn	\a4, \a3, \t2			/* ~a3 & a4 */
	vpandn	\a2, \a1, \t0			/* ~a1 & a2 */
	vpxor	\a1, \t1, \t1			/* B1 */
	vpxor	\a4, \t3, \t3			/* B4 */
	vpxor	\a2, \t2, \t2			/* B2 */
	vpandn	\a0, \a4, \a2			/* ~a4 & a0 (a2 is dead) */
	vpxor	\a0, \t0, \t0			/* B0 */
	vpxor	\a3, \a2, \a2			/* B3 */

	/* first rho: rotate, then move lanes */
	vpsllq	$5, \t1, \a1
	vpsrlq	$59, \t1, \t1
	vpsllq	$3, \t3, \a3
	vpsrlq	$61, \t3, \t3
	vpor	\a1, \t1, \t1			/* B1 rotl 5 */
	vpor	\a3, \t3, \t3			/* B4 rotl 3 */
	VAK_MOVE1 \t1, \a1			/* C1 */
	VAK_MOVE2 \t3, \a3			/* C4 */
	vpshufb	G$rotr40mask(%rip), \t2, \t2	/* B2 rotl 24 */
	VAK_MOVE3 \t2, \a4			/* C2 */
	vpaddq	\a2, \a2, \a0
	vpsrlq	$63, \a2, \a2
	vpor	\a0, \a2, \a2			/* C3 */

	/* parity, planes 1 and 4 last */
	vpxor	\a2, \t0, \a0
	vpxor	\a4, \a0, \a0
	vpxor	\a3, \a1, \a1
	vpxor	\a1, \a0, \a0			/* P */

	/* what the second rho needs of the first one's results */
	VAK_MOVE2 \t1, \t1			/* X1 = move_2(B1 rotl 5) */
	VAK_MOVE2 \t2, \t2			/* X2 = move_2(B2 rotl 24) */
	vpaddq	\a2, \a2, \a1
	vpsrlq	$63, \a2, \a2
	vpor	\a1, \a2, \a2			/* F3 = C3 rotl 1 */
	vpsllq	$3, \t3, \a1
	vpsrlq	$61, \t3, \t3
	vpor	\a1, \t3, \t3			/* F4 = B4 rotl 6 */

	/* W = rotl(P, 5) ^ rotl(P, 14) as WL ^ WR (left and right shifts);
	 * rotl(W, r) = (WL << r) ^ (P >> (59 - r)) ^ (P >> (50 - r)) */
	vpsllq	$5, \a0, \a1
	vpsllq	$14, \a0, \a3
	vpxor	\a3, \a1, \a1			/* WL */
	vpsrlq	$59, \a0, \a3
	vpsrlq	$50, \a0, \a4
	vpxor	\a4, \a3, \a3			/* WR */
	vpxor	\a1, \a3, \a3			/* W */

	/* planes 0, 2, 1: plane ^= W moved, then the rotation */
	VAK_MOVE1 \a3, \a4
	vpxor	\a4, \t0, \t0			/* plane 0: final */
	vpxor	\a3, \t2, \t2
	vpshufb	G$rotr40mask(%rip), \t2, \t2	/* plane 2: final */
	VAK_MOVE2 \a3, \a4
	vpxor	\a4, \t1, \t1
	vpsllq	$5, \t1, \a3
	vpsrlq	$59, \t1, \t1
	vpor	\a3, \t1, \t1			/* plane 1: final */

	/* planes 3 and 4: rotl(C, r) ^ move(rotl(W, r)) */
	vpsrlq	$58, \a0, \a4
	vpsrlq	$49, \a0, \a3
	vpxor	\a3, \a4, \a4
	vpaddq	\a1, \a1, \a3			/* WL << 1 */
	vpxor	\a4, \a3, \a3			/* rotl(W, 1) */
	VAK_MOVE1 \a3, \a3
	vpxor	\a3, \a2, \a2			/* plane 3: final */
	vpsrlq	$56, \a0, \a4
	vpsrlq	$47, \a0, \a0
	vpxor	\a0, \a4, \a4
	vpsllq	$3, \a1, \a1
	vpxor	\a4, \a1, \a1			/* rotl(W, 3) */
	VAK_MOVE3 \a1, \a1
	vpxor	\a1, \t3, \t3			/* plane 4: final */
.endm

/* Loads the five planes from the state at base into the kernels' element
 * order (one vpermq each, the load folded in) / stores them back. */
.macro VAK_LOAD_PLANES base
	vpermq	$0xd8, 0(\base), A0
	vpermq	$0xd8, 32(\base), A1
	vpermq	$0xd8, 64(\base), A2
	vpermq	$0xd8, 96(\base), A3
	vpermq	$0xd8, 128(\base), A4
.endm

.macro VAK_STORE_PLANES base
	VAK_ORDER A0
	VAK_ORDER A1
	VAK_ORDER A2
	VAK_ORDER A3
	VAK_ORDER A4
	vmovdqu	A0, 0(\base)
	vmovdqu	A1, 32(\base)
	vmovdqu	A2, 64(\base)
	vmovdqu	A3, 96(\base)
	vmovdqu	A4, 128(\base)
.endm

/*
 * Start of a kernel's read-only data block: glob_data on a 32-byte boundary,
 * then the byte shuffle that rotates every 64-bit element right by 40 (left
 * by 24).  The round-constant vectors follow, highest index first
 * (VAK_RC_VECTORS_n).
 */
.macro VAK_DATA_BLOCK_START
	VAK_DATA_BLOCK G$rotr40mask, 5, 6, 7, 0, 1, 2, 3, 4, 13, 14, 15, 8, 9, 10, 11, 12
.endm

/*
 * Six rounds with the constants G$RC<a> .. G$RC<f>, the register roles going
 * once round their cycle: planes in A0..A4 before and after.
 */
.macro VAK_SIX_ROUNDS a, b, c, d, e, f
	VAK_ROUND ROLES_0, G$RC\a
	VAK_ROUND ROLES_1, G$RC\b
	VAK_ROUND ROLES_2, G$RC\c
	VAK_ROUND ROLES_3, G$RC\d
	VAK_ROUND ROLES_4, G$RC\e
	VAK_ROUND ROLES_5, G$RC\f
.endm

#endif
