/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * void vak_test_vector_residue(void (*fn)(void *), void *arg, void *out, int level)
 *
 * Clears the vector registers, calls fn(arg) and stores the vector registers
 * as fn left them to out: level 2 zmm0..zmm31 (64 bytes each), level 1
 * ymm0..ymm15 (32 bytes each), level 0 xmm0..xmm15 (16 bytes each).  Nothing
 * runs between fn's return and the stores.
 */
#include "vak_cet.h"

	.text
	.globl	vak_test_vector_residue
	.type	vak_test_vector_residue, @function
vak_test_vector_residue:
	endbr64
	push	%rbx
	push	%r12
	push	%r13
	mov	%rdx, %rbx
	mov	%ecx, %r12d
	mov	%rdi, %rax
	mov	%rsi, %rdi
	cmp	$1, %r12d
	jb	1f
	vzeroall
	cmp	$2, %r12d
	jb	2f
	.irp	n, 16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
	vpxord	%xmm\n, %xmm\n, %xmm\n
	.endr
	jmp	2f
1:	.irp	n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
	pxor	%xmm\n, %xmm\n
	.endr
2:	call	*%rax
	cmp	$1, %r12d
	jb	5f
	je	4f
	.irp	n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
	vmovdqu64	%zmm\n, 64*\n(%rbx)
	.endr
	jmp	9f
4:	.irp	n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
	vmovdqu	%ymm\n, 32*\n(%rbx)
	.endr
	vzeroupper
	jmp	9f
5:	.irp	n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
	movdqu	%xmm\n, 16*\n(%rbx)
	.endr
9:	pop	%r13
	pop	%r12
	pop	%rbx
	ret
	.size	vak_test_vector_residue, .-vak_test_vector_residue
	.section	.note.GNU-stack,"",@progbits
