// SPDX-License-Identifier: MIT OR Apache-2.0
// Portable 1280-bit permutation and state interface (prefix Vak1280_plain).
//
// The round is roundStep (vak1280_round_step.hpp), one pass over the state
// that reads and writes every lane once.  The fixed-count operations call it
// with their constants as literals; Permute_Nrounds loops over RC.
#include <cstdint>
#include <utility>

#include "vak1280_round_step.hpp"
#include "vak_rounds.hpp"
#include "vak_state_bytes.hpp"

namespace {

using vak::p1280::roundStep;

// The last sizeof...(I) rounds with their constants as immediates.
template <std::size_t... I>
[[gnu::always_inline]] inline void fixed_rounds(unsigned char *state, std::index_sequence<I...>) {
    constexpr std::size_t first = 12 - sizeof...(I);
    (roundStep(state, vak::RC[first + I]), ...);
}

}  // namespace

extern "C" {

VAK_EXPORT void VAK_STATE_OP(Vak1280_plain, Permute_12rounds)(void *state) {
    fixed_rounds(static_cast<unsigned char *>(state), std::make_index_sequence<12>{});
}

VAK_EXPORT void VAK_STATE_OP(Vak1280_plain, Permute_6rounds)(void *state) {
    fixed_rounds(static_cast<unsigned char *>(state), std::make_index_sequence<6>{});
}

VAK_EXPORT void VAK_STATE_OP(Vak1280_plain, Permute_Nrounds)(void *state, unsigned nrounds) {
    const unsigned n = vak::clamp_rounds(nrounds);
    for (unsigned i = 12 - n; i < 12; ++i) roundStep(static_cast<unsigned char *>(state), vak::RC[i]);
}

}  // extern "C"

VAK_DEFINE_BYTE_OPERATIONS(Vak1280_plain, vak::bytes::initialize_words<160>,
                           vak::bytes::add_bytes_aligned_word);
