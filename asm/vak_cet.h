/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * Control-flow protection for every assembler object (preprocessed GNU
 * assembler, x86-64): included once by each .S, through vak_asm.h or
 * directly, before its first routine.
 *
 * The object's property note says that its code keeps both rules of the
 * processor's control-flow enforcement:
 *
 *   IBT     every routine that may be reached by an indirect call or jump
 *           starts with endbr64, right after its label (VAK_FUNCTION in
 *           vak_asm.h does it for the kernels);
 *   SHSTK   every routine returns only to the address its own call pushed:
 *           no push-and-ret, no return by jmp, no rewritten return address.
 *
 * The linker marks a program or library only when every object it links
 * carries the note (the properties of the objects are ANDed), so one object
 * without it drops the marking of everything that links it.
 *
 * The note: an ELF note of type NT_GNU_PROPERTY_TYPE_0 (5) owned by "GNU",
 * holding one property, GNU_PROPERTY_X86_FEATURE_1_AND (0xc0000002), of
 * four bytes: IBT (bit 0) | SHSTK (bit 1); 8-byte aligned as x86-64 notes
 * of this section are.
 */
#ifndef VAK_CET_H
#define VAK_CET_H

	.pushsection .note.gnu.property, "a"
	.p2align 3
	.long	4			/* name size: "GNU\0" */
	.long	16			/* descriptor size: one property */
	.long	5			/* NT_GNU_PROPERTY_TYPE_0 */
	.asciz	"GNU"
	.long	0xc0000002		/* GNU_PROPERTY_X86_FEATURE_1_AND */
	.long	4			/* its data size */
	.long	3			/* IBT | SHSTK */
	.p2align 3			/* descriptor padding */
	.popsection

#endif
