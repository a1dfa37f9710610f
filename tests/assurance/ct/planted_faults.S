/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * Planted faults for the disassembly rule (vak-ct-disasm --plant): one
 * routine per class of fault the rule reports, each otherwise shaped like
 * the checked code (a state at %rdi, data at %rsi, a count in %rdx).  Test
 * only: assembled into an object that nothing links.  Every routine named
 * vak_plant_* must be reported.
 */
#include "vak_cet.h"

	.text

/* A branch on a state bit (the round of an AVX-512 permutation). */
	.globl	vak_plant_branch_on_state
vak_plant_branch_on_state:
	endbr64
	vmovdqu64	(%rdi), %zmm0
	vmovq	%xmm0, %rax
	test	$1, %al
	jne	1f
	vprolq	$1, %zmm0, %zmm0
1:	vmovdqu64	%zmm0, (%rdi)
	vzeroupper
	ret

/* A scalar table lookup at a secret index. */
	.globl	vak_plant_table_lookup
vak_plant_table_lookup:
	endbr64
	movzbl	(%rdi), %eax
	lea	plant_table(%rip), %rcx
	mov	(%rcx,%rax,8), %rdx
	xor	%rdx, 8(%rdi)
	ret

/* A branch on a message byte in the mode (compare, then branch). */
	.globl	vak_plant_branch_on_message
vak_plant_branch_on_message:
	endbr64
	test	%rdx, %rdx
	je	2f
	movzbl	(%rsi), %eax
	cmp	$0x80, %eax
	je	2f
	xor	%al, (%rdi)
2:	ret

/* A gather at secret indices. */
	.globl	vak_plant_gather
vak_plant_gather:
	endbr64
	vmovdqu64	(%rdi), %zmm1
	kxnorw	%k1, %k1, %k1
	vpgatherqq	(%rsi,%zmm1,8), %zmm0{%k1}
	vmovdqu64	%zmm0, (%rdi)
	vzeroupper
	ret

/* A scatter to secret indices. */
	.globl	vak_plant_scatter
vak_plant_scatter:
	endbr64
	vmovdqu64	(%rdi), %zmm1
	kxnorw	%k1, %k1, %k1
	vpscatterqq	%zmm1, (%rsi,%zmm1,8){%k1}
	vzeroupper
	ret

/* Variable-latency arithmetic on secret lanes. */
	.globl	vak_plant_vector_division
vak_plant_vector_division:
	endbr64
	vmovdqu64	(%rdi), %zmm0
	vdivpd	%zmm0, %zmm0, %zmm1
	vmovdqu64	%zmm1, (%rdi)
	vzeroupper
	ret

	.globl	vak_plant_square_root
vak_plant_square_root:
	endbr64
	vmovdqu64	(%rdi), %zmm0
	vsqrtpd	%zmm0, %zmm1
	vmovdqu64	%zmm1, (%rdi)
	vzeroupper
	ret

/* An integer division of a state word. */
	.globl	vak_plant_integer_division
vak_plant_integer_division:
	endbr64
	mov	(%rdi), %rax
	xor	%edx, %edx
	mov	$7, %ecx
	div	%rcx
	mov	%rdx, (%rdi)
	ret

/* A copy whose length is a message byte. */
	.globl	vak_plant_copy_length
vak_plant_copy_length:
	endbr64
	movzbl	(%rsi), %edx
	jmp	memcpy@PLT

/* A state word spilled to the stack and reloaded as an index. */
	.globl	vak_plant_spilled_index
vak_plant_spilled_index:
	endbr64
	sub	$24, %rsp
	mov	(%rdi), %rax
	mov	%rax, 8(%rsp)
	mov	%rdx, (%rsp)
	mov	8(%rsp), %rcx
	and	$15, %ecx
	mov	(%rsi,%rcx,8), %rax
	mov	%rax, (%rdi)
	add	$24, %rsp
	ret

/* A prefetch at an address computed from a state word. */
	.globl	vak_plant_prefetch_at_state
vak_plant_prefetch_at_state:
	endbr64
	mov	(%rdi), %rax
	and	$0x3f, %eax
	prefetcht0	(%rsi,%rax,8)
	ret

/* A load from a state-derived address whose value nothing uses. */
	.globl	vak_plant_dead_load
vak_plant_dead_load:
	endbr64
	movzbl	8(%rdi), %eax
	mov	(%rsi,%rax,8), %rcx
	ret

	.section	.rodata
	.balign	8
plant_table:
	.quad	1, 2, 3, 4
	.section	.note.GNU-stack,"",@progbits
