// SPDX-License-Identifier: MIT OR Apache-2.0
// State interface of the 1280-bit kernel libraries (prefix Vak1280_avx2).
//
// Permute_12rounds and Permute_6rounds pass straight on to the vector kernels
// (a tail call, so they return in the kernels' condition: no VZEROUPPER).
// Permute_Nrounds goes through the scalar round functions: a switch on the
// clamped count whose cases fall through from vak_round_n down to
// vak_round_1.  The byte operations are the shared ones: Initialize as five
// 32-byte zero stores, AddBytes in 32-byte chunks.
#include "vak_export.h"
#include "vak_rounds.hpp"
#include "vak_state_bytes_avx2.hpp"

extern "C" {

// The kernels (vak_permute12.S, vak_permute6.S, vak_gen_rounds.cpp), as
// vak/vak.h declares them, under the names this build gives them.
void VAK_SYMBOL(vak_permute12)(void *state);
void VAK_SYMBOL(vak_permute6)(void *state);
#define VAK_ROUND(k) VAK_SYMBOL(vak_round_##k)
#define VAK_ROUND_DECLARE(k) void VAK_ROUND(k)(void *state)
// clang-format off
VAK_ROUND_DECLARE(1); VAK_ROUND_DECLARE(2); VAK_ROUND_DECLARE(3); VAK_ROUND_DECLARE(4);
VAK_ROUND_DECLARE(5); VAK_ROUND_DECLARE(6); VAK_ROUND_DECLARE(7); VAK_ROUND_DECLARE(8);
VAK_ROUND_DECLARE(9); VAK_ROUND_DECLARE(10); VAK_ROUND_DECLARE(11); VAK_ROUND_DECLARE(12);
// clang-format on

VAK_EXPORT void VAK_STATE_OP(Vak1280_avx2, Permute_12rounds)(void *state) {
    VAK_SYMBOL(vak_permute12)(state);
}

VAK_EXPORT void VAK_STATE_OP(Vak1280_avx2, Permute_6rounds)(void *state) { VAK_SYMBOL(vak_permute6)(state); }

#define VAK_ROUND_CASE(k) \
    case k: VAK_ROUND(k)(state); [[fallthrough]]

VAK_EXPORT void VAK_STATE_OP(Vak1280_avx2, Permute_Nrounds)(void *state, unsigned nrounds) {
    switch (vak::clamp_rounds(nrounds)) {
        VAK_ROUND_CASE(12);
        VAK_ROUND_CASE(11);
        VAK_ROUND_CASE(10);
        VAK_ROUND_CASE(9);
        VAK_ROUND_CASE(8);
        VAK_ROUND_CASE(7);
        VAK_ROUND_CASE(6);
        VAK_ROUND_CASE(5);
        VAK_ROUND_CASE(4);
        VAK_ROUND_CASE(3);
        VAK_ROUND_CASE(2);
    case 1: VAK_ROUND(1)(state); break;
    default:  // 0: the state is not touched
        break;
    }
}

#undef VAK_ROUND_CASE
#undef VAK_ROUND_DECLARE
#undef VAK_ROUND

}  // extern "C"

VAK_DEFINE_BYTE_OPERATIONS(Vak1280_avx2, vak::bytes::initialize_vectors<160>, vak::bytes::add_bytes_chunked);
