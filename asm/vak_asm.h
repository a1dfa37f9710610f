/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * Frame macros shared by every assembly kernel (preprocessed GNU assembler,
 * AT&T syntax): a routine is global, typed, 32-byte aligned, sized and
 * starts with endbr64, so it may be called through a pointer, and the
 * object carries the control-flow property note (vak_cet.h); a kernel's
 * read-only data block starts at its local symbol glob_data on a 32-byte
 * boundary with the kernel's byte-shuffle mask.
 *
 *     VAK_FUNCTION VAK_SYMBOL(name)
 *         ...
 *         ret
 *     VAK_END_FUNCTION VAK_SYMBOL(name)
 *
 * VAK_SYMBOL (vak_names.h) gives the routine the name this build compiles
 * the flavour under: its own name in the flavour's library, a name of the
 * flavour's own in libvak, where it is also hidden.
 *
 *     VAK_DATA_BLOCK G$mask, b0, b1, ..., b15
 *     VAK_RC_VECTORS_12		(vak_rc_vectors.h)
 */
#ifndef VAK_ASM_H
#define VAK_ASM_H

#include "vak_cet.h"
#include "vak_names.h"
#include "vak_rc_vectors.h"

.macro VAK_FUNCTION name
	.text
	.globl	\name
#ifdef VAK_SYMBOL_PREFIX
	.hidden	\name
#endif
	.type	\name, @function
	.p2align 5
\name:
	endbr64
.endm

.macro VAK_END_FUNCTION name
	.size	\name, . - \name
.endm

/* glob_data, then the 32-byte byte-shuffle mask named mask: the sixteen
 * bytes given, once for each 128-bit half. */
.macro VAK_DATA_BLOCK mask, bytes:vararg
	.section .rodata
	.balign	32
glob_data:
\mask:
	.byte	\bytes
	.byte	\bytes
.endm

#endif
