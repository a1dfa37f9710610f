/*
 * Frame macros shared by every assembly kernel (preprocessed GNU assembler,
 * AT&T syntax): a routine is global, typed, 32-byte aligned and sized.
 *
 *     VAK_FUNCTION name
 *         ...
 *         ret
 *     VAK_END_FUNCTION name
 */
#ifndef VAK_ASM_H
#define VAK_ASM_H

.macro VAK_FUNCTION name
	.text
	.globl	\name
	.type	\name, @function
	.p2align 5
\name:
.endm

.macro VAK_END_FUNCTION name
	.size	\name, . - \name
.endm

#endif
