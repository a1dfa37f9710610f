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
 *   A0L A0H    plane 0, low and high half (lanes 0..3, 4..7); never move.
 *   A1L A1H    plane 1 } in even rounds; the low halves trade registers
 *   A2L A2H    plane 2 } with T2, T3 each round (REGS_EVEN <-> REGS_ODD).
 *   T0 .. T3   temporaries.
 *
 * Strategy and critical path
 *   Load once, twelve VAK1536_ROUND invocations with the constants of
 *   G$RC0 .. G$RC11 as memory operands and the register assignment
 *   alternating between REGS_EVEN and REGS_ODD, store once.  Rounds are
 *   fully dependent (every output half-plane feeds the next round's chi), so
 *   the time is twelve times the per-round chain described in
 *   vak1536_round.inc: 3 dependent VPERMQ plus 17 single-cycle operations,
 *   about 35 cycles per round (420 per call) where VPERMQ takes 6 cycles and
 *   26 (312) where it takes 3.  Out-of-order execution overlaps each round's
 *   iota, plane-0 work and loads of constants with the tail of the previous
 *   round.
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

        .text
        .globl  vak1536_p12
        .type   vak1536_p12, @function
        .p2align 5
vak1536_p12:
        VAK1536_LOAD  REGS_EVEN
        VAK1536_ROUND G$RC0(%rip),  REGS_EVEN
        VAK1536_ROUND G$RC1(%rip),  REGS_ODD
        VAK1536_ROUND G$RC2(%rip),  REGS_EVEN
        VAK1536_ROUND G$RC3(%rip),  REGS_ODD
        VAK1536_ROUND G$RC4(%rip),  REGS_EVEN
        VAK1536_ROUND G$RC5(%rip),  REGS_ODD
        VAK1536_ROUND G$RC6(%rip),  REGS_EVEN
        VAK1536_ROUND G$RC7(%rip),  REGS_ODD
        VAK1536_ROUND G$RC8(%rip),  REGS_EVEN
        VAK1536_ROUND G$RC9(%rip),  REGS_ODD
        VAK1536_ROUND G$RC10(%rip), REGS_EVEN
        VAK1536_ROUND G$RC11(%rip), REGS_ODD
        VAK1536_STORE REGS_EVEN
        ret
        .size   vak1536_p12, .-vak1536_p12

        .section .note.GNU-stack,"",@progbits
