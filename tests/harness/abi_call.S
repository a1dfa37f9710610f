/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * vak_abi_call(AbiCall *call): the trampoline of the calling-contract
 * checker (abi_call.hpp).
 *
 * 1. Saves the caller's callee-saved registers on its own stack and its rsp,
 *    MXCSR and x87 control word in *call.
 * 2. Loads ymm0..ymm15 from call->in, switches rsp to call->stack (the
 *    private, canary-filled stack), loads every general-purpose register but
 *    rsp from call->in (rax last) and calls call->fn.  Nothing of the
 *    trampoline lives below call->stack, so the routine's red zone and
 *    frames hold only canaries.
 * 3. Stores every general-purpose register, rsp, ymm0..ymm15, MXCSR and the
 *    x87 control word in call->out, returns to its own stack, stores rflags,
 *    and restores the caller's registers, direction flag and control state.
 *
 * Only rip-relative variables locate *call after the routine returns, so a
 * routine that breaks any register is still caught.  Not reentrant: one
 * checked call at a time.
 *
 * Control flow: the routine is reached by an indirect call, so it must
 * start with endbr64 (the test routines below do).  Switching rsp to the
 * private stack and back is a mov, never a return: the routine returns by
 * ret to the address the trampoline's call pushed on the private stack, and
 * the trampoline by ret to its caller's, so every return matches its own
 * call on a shadow stack.
 */
#include "abi_call.hpp"
#include "vak_cet.h"

#define CALL	%rdi
#define REGS	%rax

#define GPR(r)	(VAK_ABI_REGS_GPR + 8 * VAK_ABI_##r)
#define YMM(i)	(VAK_ABI_REGS_YMM + 32 * (i))

	.bss
	.balign	8
abi_current_call:	.quad 0		/* the AbiCall of the running check */
abi_routine:		.quad 0		/* the routine, called through memory */
abi_rax_after:		.quad 0		/* the routine's rax while REGS is in use */

.macro FOR_YMM op, base
	.irp i, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
	\op \i, \base
	.endr
.endm
.macro LOAD_YMM i, base
	vmovdqu	YMM(\i)(\base), %ymm\i
.endm
.macro STORE_YMM i, base
	vmovdqu	%ymm\i, YMM(\i)(\base)
.endm

	.text
	.globl	vak_abi_call
	.type	vak_abi_call, @function
vak_abi_call:
	endbr64
	push	%rbx
	push	%rbp
	push	%r12
	push	%r13
	push	%r14
	push	%r15
	mov	CALL, abi_current_call(%rip)
	mov	%rsp, VAK_ABI_CALL_SAVED_RSP(CALL)
	stmxcsr	VAK_ABI_CALL_MXCSR(CALL)
	fnstcw	VAK_ABI_CALL_X87CW(CALL)
	mov	VAK_ABI_CALL_FN(CALL), REGS
	mov	REGS, abi_routine(%rip)

	mov	VAK_ABI_CALL_IN(CALL), REGS
	FOR_YMM LOAD_YMM, REGS
	mov	VAK_ABI_CALL_STACK(CALL), %rsp
	mov	GPR(RCX)(REGS), %rcx
	mov	GPR(RDX)(REGS), %rdx
	mov	GPR(RBX)(REGS), %rbx
	mov	GPR(RBP)(REGS), %rbp
	mov	GPR(RSI)(REGS), %rsi
	mov	GPR(RDI)(REGS), %rdi
	mov	GPR(R8)(REGS), %r8
	mov	GPR(R9)(REGS), %r9
	mov	GPR(R10)(REGS), %r10
	mov	GPR(R11)(REGS), %r11
	mov	GPR(R12)(REGS), %r12
	mov	GPR(R13)(REGS), %r13
	mov	GPR(R14)(REGS), %r14
	mov	GPR(R15)(REGS), %r15
	mov	GPR(RAX)(REGS), %rax
	call	*abi_routine(%rip)

	/* Record; nothing from here to pushfq changes the flags. */
	mov	%rax, abi_rax_after(%rip)
	mov	abi_current_call(%rip), REGS
	mov	VAK_ABI_CALL_OUT(REGS), REGS
	mov	%rcx, GPR(RCX)(REGS)
	mov	%rdx, GPR(RDX)(REGS)
	mov	%rbx, GPR(RBX)(REGS)
	mov	%rsp, GPR(RSP)(REGS)
	mov	%rbp, GPR(RBP)(REGS)
	mov	%rsi, GPR(RSI)(REGS)
	mov	%rdi, GPR(RDI)(REGS)
	mov	%r8, GPR(R8)(REGS)
	mov	%r9, GPR(R9)(REGS)
	mov	%r10, GPR(R10)(REGS)
	mov	%r11, GPR(R11)(REGS)
	mov	%r12, GPR(R12)(REGS)
	mov	%r13, GPR(R13)(REGS)
	mov	%r14, GPR(R14)(REGS)
	mov	%r15, GPR(R15)(REGS)
	mov	abi_rax_after(%rip), %rcx
	mov	%rcx, GPR(RAX)(REGS)
	FOR_YMM STORE_YMM, REGS
	stmxcsr	VAK_ABI_REGS_MXCSR(REGS)
	fnstcw	VAK_ABI_REGS_X87CW(REGS)

	mov	abi_current_call(%rip), CALL
	mov	VAK_ABI_CALL_SAVED_RSP(CALL), %rsp
	pushfq
	pop	VAK_ABI_REGS_RFLAGS(REGS)
	cld
	ldmxcsr	VAK_ABI_CALL_MXCSR(CALL)
	fldcw	VAK_ABI_CALL_X87CW(CALL)
	vzeroupper
	pop	%r15
	pop	%r14
	pop	%r13
	pop	%r12
	pop	%rbp
	pop	%rbx
	ret
	.size	vak_abi_call, . - vak_abi_call

/*
 * Routines that break a contract on purpose, for the checker's own test
 * (kernel_contract_test.cpp).  Test-only; no library contains them.
 */
.macro TEST_ROUTINE name
	.globl	\name
	.type	\name, @function
\name:
	endbr64
.endm

TEST_ROUTINE vak_abi_test_keeps_everything
	ret
	.size	vak_abi_test_keeps_everything, . - vak_abi_test_keeps_everything

TEST_ROUTINE vak_abi_test_clobbers_rbx		/* a callee-saved register */
	not	%rbx
	ret
	.size	vak_abi_test_clobbers_rbx, . - vak_abi_test_clobbers_rbx

TEST_ROUTINE vak_abi_test_clobbers_r12
	xor	%r12, %r12
	ret
	.size	vak_abi_test_clobbers_r12, . - vak_abi_test_clobbers_r12

TEST_ROUTINE vak_abi_test_changes_rsi		/* an argument register */
	inc	%rsi
	ret
	.size	vak_abi_test_changes_rsi, . - vak_abi_test_changes_rsi

TEST_ROUTINE vak_abi_test_pushes		/* saves and restores: still stack memory */
	push	%rbx
	pop	%rbx
	ret
	.size	vak_abi_test_pushes, . - vak_abi_test_pushes

TEST_ROUTINE vak_abi_test_uses_red_zone
	mov	%rax, -64(%rsp)
	ret
	.size	vak_abi_test_uses_red_zone, . - vak_abi_test_uses_red_zone

TEST_ROUTINE vak_abi_test_writes_callers_frame
	mov	%rax, 8(%rsp)
	ret
	.size	vak_abi_test_writes_callers_frame, . - vak_abi_test_writes_callers_frame

TEST_ROUTINE vak_abi_test_vzeroupper
	vzeroupper
	ret
	.size	vak_abi_test_vzeroupper, . - vak_abi_test_vzeroupper

TEST_ROUTINE vak_abi_test_writes_ten_ymm
	.irp i, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9
	vpcmpeqq %ymm\i, %ymm\i, %ymm\i
	.endr
	ret
	.size	vak_abi_test_writes_ten_ymm, . - vak_abi_test_writes_ten_ymm

TEST_ROUTINE vak_abi_test_sets_direction_flag
	std
	ret
	.size	vak_abi_test_sets_direction_flag, . - vak_abi_test_sets_direction_flag

TEST_ROUTINE vak_abi_test_changes_mxcsr
	sub	$8, %rsp		/* uses the stack too: an ordinary function */
	stmxcsr	(%rsp)
	xorl	$0x6000, (%rsp)		/* rounding mode */
	ldmxcsr	(%rsp)
	add	$8, %rsp
	ret
	.size	vak_abi_test_changes_mxcsr, . - vak_abi_test_changes_mxcsr

	.section .note.GNU-stack, "", @progbits
