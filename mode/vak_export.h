/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/* Marks the few symbols a library exports; everything else is hidden.  The
 * names themselves are written VAK_SYMBOL(name) (vak_names.h).  Compiled for
 * libvak (VAK_SYMBOL_PREFIX set), which exports the functions of
 * vak/hash.h alone, they are hidden too. */
#ifndef VAK_EXPORT_H
#define VAK_EXPORT_H
#include "vak_names.h"
#ifdef VAK_SYMBOL_PREFIX
#define VAK_EXPORT
#else
#define VAK_EXPORT __attribute__((visibility("default")))
#endif
#endif
