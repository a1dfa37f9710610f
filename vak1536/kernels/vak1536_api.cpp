// SPDX-License-Identifier: MIT OR Apache-2.0
// State interface of the 1536-bit kernel library (prefix Vak1536_avx2) over
// the two assembly kernels: vak1536_p12 runs the whole 12-round permutation
// in registers, vak1536_round one round with a 32-byte constant vector
// {c, 0, 0, 0} from RC256.  The 6- and N-round operations therefore store
// and reload the state once per round; the 12-round one never does.
#include <array>
#include <cstdint>

#include "vak_export.h"
#include "vak_rounds.hpp"
#include "vak_state_bytes_avx2.hpp"

// The kernels, under the names this build gives them.
extern "C" {
void VAK_SYMBOL(vak1536_p12)(void *state);
void VAK_SYMBOL(vak1536_round)(void *state, const void *round_constant);
}

namespace {

// Entry i holds {RC[i], 0, 0, 0}; read-only, built by the compiler.
alignas(32) constexpr std::array<vak::ConstantVector, 12> RC256 = vak::constant_vectors();
static_assert(sizeof(RC256) == 12 * 32);

// The last n rounds, entries 12 - n .. 11, one kernel call each.
inline void last_rounds(void *state, unsigned n) {
    for (unsigned i = 12 - n; i < 12; ++i) VAK_SYMBOL(vak1536_round)(state, &RC256[i]);
}

}  // namespace

extern "C" {

VAK_EXPORT void VAK_STATE_OP(Vak1536_avx2, Permute_12rounds)(void *state) { VAK_SYMBOL(vak1536_p12)(state); }

VAK_EXPORT void VAK_STATE_OP(Vak1536_avx2, Permute_6rounds)(void *state) { last_rounds(state, 6); }

VAK_EXPORT void VAK_STATE_OP(Vak1536_avx2, Permute_Nrounds)(void *state, unsigned nrounds) {
    const unsigned n = vak::clamp_rounds(nrounds);
    if (n == 0) return;
    last_rounds(state, n);
}

}  // extern "C"

VAK_DEFINE_BYTE_OPERATIONS(Vak1536_avx2, vak::bytes::initialize_words<192>, vak::bytes::add_bytes_chunked);
