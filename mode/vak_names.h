/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * The names a flavour's code is compiled under (C, C++ and preprocessed
 * assembler).
 *
 * VAK_SYMBOL(name) is the link-time name of a flavour's C or assembly symbol.
 * A library's own build leaves it as written: those names are the library's
 * exports.  libvak compiles every flavour a second time with
 * VAK_SYMBOL_PREFIX set to vak_<library>_ (cmake/VakLibrary.cmake), so the
 * flavours that share a name (the Vak1280_avx2_ state interface of three
 * libraries, the kernels of the two 1280-bit kernel libraries) stay apart
 * when libvak links them as they are.
 *
 * VAK_NAMESPACE is the inline namespace of everything the shared C++ headers
 * define (vak::mode, vak::bytes, vak::p1280, vak::avx512, vak::RC): the
 * unit's name VAK_UNIT, set by the build to the flavour (vak1280_kernel) or
 * to libvak's own unit, joined to the instruction set the compiler was told
 * to use.  An inline function compiled with AVX2 or AVX-512 flags therefore
 * never shares a name with a portable copy, and the linker cannot merge one
 * into the other.
 */
#ifndef VAK_NAMES_H
#define VAK_NAMES_H

#define VAK_PASTE_(a, b) a##b
#define VAK_PASTE(a, b) VAK_PASTE_(a, b)

#ifdef VAK_SYMBOL_PREFIX
#define VAK_SYMBOL(name) VAK_PASTE(VAK_SYMBOL_PREFIX, name)
#else
#define VAK_SYMBOL(name) name
#endif

/* The link-time name of operation op of state-interface prefix. */
#include "vak_state_interface.h"
#define VAK_STATE_OP(prefix, op) VAK_SYMBOL(VAK_NAME(prefix, op))

#if defined(__AVX512F__)
#define VAK_ISA_SUFFIX _avx512
#elif defined(__AVX2__)
#define VAK_ISA_SUFFIX _avx2
#else
#define VAK_ISA_SUFFIX _baseline
#endif
#ifndef VAK_UNIT
#define VAK_UNIT unit
#endif
#define VAK_NAMESPACE VAK_PASTE(VAK_UNIT, VAK_ISA_SUFFIX)

#endif
