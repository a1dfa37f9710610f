/*
 * vak1536_p12: the 12-round 1536-bit permutation, in registers.
 *
 * void vak1536_p12(void *state);
 *
 * Calling contract
 *   In:        STATE (%rdi) = address of the 192-byte state, any alignment.
 *   Changes:   %ymm0 .. %ymm9 only; no general-purpose register, no stack
 *              memory (no push, no call, no spill).  Returns with the upper
 *              halves of the vector registers dirty (no VZEROUPPER).
 *   Memory:    reads the whole state with six unaligned loads before
 *              anything is written, then reads only its own data block
 *              (G$rotr8mask, G$RC0 .. G$RC11); writes the 192 state bytes
 *              once, with six unaligned stores at the end.
 *
 * Register map
 *   Round k takes the state in REGS_(k mod 3) (vak1536_round.inc): plane 0
 *   always in A0L, A0H; planes 1 and 2 and the four temporaries rotate
 *   through the other eight registers.  Rounds 0, 3, 6, 9 and the final
 *   store use REGS_0: A0L A0H, A1L A1H, A2L A2H = planes 0, 1, 2 (low, high).
 *
 * Strategy and critical path
 *   Load once, twelve VAK1536_ROUND invocations with the constants of
 *   G$RC0 .. G$RC11 as memory operands, store once.  Rounds are fully
 *   dependent (every output half-plane feeds the next round's chi), so the
 *   time is twelve times the per-round chain of vak1536_round.inc: 2 VPERMQ
 *   and 11 other dependent operations, 30 cycles on Zen 5 (VPERMQ 4, the
 *   rest 2), 360 per call; measured about 37 per round, 450 per call.
 *   Out-of-order execution overlaps each round's iota, its plane-0 work
 *   and its off-chain permutes with the chain.
 */
#include "vak1536_round.inc"

        .section .rodata
        .balign 32
glob_data:
G$rotr8mask:
        VAK1536_ROTR8MASK_BYTES
/* Round constant vectors {RC[i], 0, 0, 0}, last round first. */
G$RC11: .quad   0x12, 0, 0, 0
G$RC10: .quad   0x1a0, 0, 0, 0
G$RC9:  .quad   0xf0, 0, 0, 0
G$RC8:  .quad   0x380, 0, 0, 0
G$RC7:  .quad   0x2c, 0, 0, 0
G$RC6:  .quad   0x60, 0, 0, 0
G$RC5:  .quad   0x14, 0, 0, 0
G$RC4:  .quad   0x120, 0, 0, 0
G$RC3:  .quad   0xd0, 0, 0, 0
G$RC2:  .quad   0x3c0, 0, 0, 0
G$RC1:  .quad   0x38, 0, 0, 0
G$RC0:  .quad   0x58, 0, 0, 0

/* Rounds a, b, c with G$RC<a> .. G$RC<c>; the register roles go once round
 * their cycle, so the planes stand in REGS_0 before and after. */
.macro VAK1536_THREE_ROUNDS a, b, c
        VAK1536_ROUND G$RC\a(%rip), REGS_0
        VAK1536_ROUND G$RC\b(%rip), REGS_1
        VAK1536_ROUND G$RC\c(%rip), REGS_2
.endm

        .text
        .globl  vak1536_p12
        .type   vak1536_p12, @function
        .p2align 5
vak1536_p12:
        VAK1536_LOAD  REGS_0
        VAK1536_THREE_ROUNDS 0, 1, 2
        VAK1536_THREE_ROUNDS 3, 4, 5
        VAK1536_THREE_ROUNDS 6, 7, 8
        VAK1536_THREE_ROUNDS 9, 10, 11
        VAK1536_STORE REGS_0
        ret
        .size   vak1536_p12, .-vak1536_p12

        .section .note.GNU-stack,"",@progbits
