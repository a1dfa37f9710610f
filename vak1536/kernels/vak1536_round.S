/*
 * vak1536_round: one round of the 1536-bit permutation with a caller's
 * constant vector.
 *
 * void vak1536_round(void *state, const void *round_constant);
 *
 * Calling contract
 *   In:        STATE (%rdi) = address of the 192-byte state, any alignment;
 *              RCVEC (%rsi) = address of a 32-byte vector of four 64-bit
 *              words, any alignment, XORed into lanes A[0][0..3] as the
 *              round's iota ({c, 0, 0, 0} gives the round R(c)).
 *   Changes:   %ymm0 .. %ymm9 only; no general-purpose register, no stack
 *              memory (no push, no call, no spill).  Returns with the upper
 *              halves of the vector registers dirty (no VZEROUPPER).
 *   Memory:    reads the whole state with six unaligned loads before
 *              anything is written, then the constant vector and its own
 *              G$rotr8mask; writes the 192 state bytes once, with six
 *              unaligned stores at the end.  The constant vector may lie
 *              inside the state: it is read before the state is written.
 *
 * Register map
 *   The half-planes are loaded into REGS_0 (A0L A0H, A1L A1H, A2L A2H =
 *   planes 0, 1, 2, low and high half); the round leaves them in REGS_1
 *   (vak1536_round.inc), stored from there.  T0 .. T3 are temporaries.
 *
 * Strategy and critical path
 *   Load, one VAK1536_ROUND, store: the per-round chain of
 *   vak1536_round.inc (2 dependent VPERMQ and 11 other operations, 30
 *   cycles on Zen 5), plus the load-to-use latency in front and the stores
 *   behind.
 */
#include "vak1536_round.inc"

        .section .rodata
        .balign 32
glob_data:
G$rotr8mask:
        VAK1536_ROTR8MASK_BYTES

        .text
        .globl  vak1536_round
        .type   vak1536_round, @function
        .p2align 5
vak1536_round:
        VAK1536_LOAD  REGS_0
        VAK1536_ROUND (RCVEC), REGS_0
        VAK1536_STORE REGS_1
        ret
        .size   vak1536_round, .-vak1536_round

        .section .note.GNU-stack,"",@progbits
