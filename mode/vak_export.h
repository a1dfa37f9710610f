/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/* Marks the few symbols a library exports; everything else is hidden. */
#ifndef VAK_EXPORT_H
#define VAK_EXPORT_H
#define VAK_EXPORT __attribute__((visibility("default")))
#endif
