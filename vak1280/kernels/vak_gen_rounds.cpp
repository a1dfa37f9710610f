// SPDX-License-Identifier: MIT OR Apache-2.0
// The twelve one-round functions vak_round_1 .. vak_round_12 of the kernel
// libraries: scalar general-purpose code, ordinary calling convention.
//
// vak_round_k runs one round with RC[12 - k], the round that stands k-th
// from the end of the 12-round sequence; calling vak_round_n .. vak_round_1
// in that order runs the last n rounds.  All twelve are one template, so
// they differ only in the constant, which is an immediate in each.
#include "vak1280/plain/vak1280_round_step.hpp"
#include "vak_export.h"
#include "vak_rounds.hpp"

namespace {

template <int K>
[[gnu::always_inline]] inline void round_from_end(void *state) {
    static_assert(K >= 1 && K <= 12);
    constexpr uint64_t rc = vak::RC[12 - K];
    vak::p1280::roundStep(static_cast<unsigned char *>(state), rc);
}

}  // namespace

#define VAK_ROUND_FUNCTION(k) \
    extern "C" VAK_EXPORT void VAK_SYMBOL(vak_round_##k)(void *state) { round_from_end<k>(state); }

VAK_ROUND_FUNCTION(1)
VAK_ROUND_FUNCTION(2)
VAK_ROUND_FUNCTION(3)
VAK_ROUND_FUNCTION(4)
VAK_ROUND_FUNCTION(5)
VAK_ROUND_FUNCTION(6)
VAK_ROUND_FUNCTION(7)
VAK_ROUND_FUNCTION(8)
VAK_ROUND_FUNCTION(9)
VAK_ROUND_FUNCTION(10)
VAK_ROUND_FUNCTION(11)
VAK_ROUND_FUNCTION(12)
