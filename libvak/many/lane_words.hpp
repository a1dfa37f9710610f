// SPDX-License-Identifier: MIT OR Apache-2.0
// The word operations the lane-sliced rounds (rounds1280.hpp,
// rounds1536.hpp) are written against, and their one-message form on
// uint64_t.
//
// A round there is written once over an Ops type that satisfies RoundWord
// (below).  With W = uint64_t (ScalarWord) it is the round of one message;
// with a vector of n 64-bit elements (the 8-lane engines,
// engines_avx512.cpp) it is the round of n messages at once, element i of
// word j holding word j of message i.  Nothing in the rounds depends on
// which.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "vak_names.h"

namespace vak::lanes::inline VAK_NAMESPACE {

#define VAK_LANES_INLINE __attribute__((always_inline)) inline

// f(std::integral_constant<unsigned, I>{}) for I = 0 .. N - 1, in order, so
// that indices are constants even where a template argument needs them.
template <unsigned N, class F>
VAK_LANES_INLINE void static_for(F &&f) {
    [&]<unsigned... I>(std::integer_sequence<unsigned, I...>) __attribute__((always_inline)) {
        (f(std::integral_constant<unsigned, I>{}), ...);
    }
    (std::make_integer_sequence<unsigned, N>{});
}

// The word operations of a round, on Ops::W:
//   chi(a, b, c)      a ^ (~b & c)
//   xor2(a, b), xor3(a, b, c)
//   rotl<R>(v)        every 64-bit element rotated left by R, 0 < R < 64
//   constant(c)       c in every element
//   three_input       whether xor3 is one operation (then theta's two
//                     rotations go into each lane's xor3; else they are
//                     XORed once per column first)
template <class Ops>
concept RoundWord = requires(typename Ops::W a, uint64_t c) {
    { Ops::chi(a, a, a) } -> std::same_as<typename Ops::W>;
    { Ops::xor2(a, a) } -> std::same_as<typename Ops::W>;
    { Ops::xor3(a, a, a) } -> std::same_as<typename Ops::W>;
    { Ops::template rotl<1>(a) } -> std::same_as<typename Ops::W>;
    { Ops::constant(c) } -> std::same_as<typename Ops::W>;
    { Ops::three_input } -> std::convertible_to<bool>;
};

// Rotation by R, nothing for R = 0.
template <class Ops, int R, class W>
VAK_LANES_INLINE W rotl(W v) {
    if constexpr (R % 64 == 0)
        return v;
    else
        return Ops::template rotl<R % 64>(v);
}

// One message: the word is the lane itself.
struct ScalarWord {
    using W = uint64_t;
    static constexpr bool three_input = false;
    static VAK_LANES_INLINE W chi(W a, W b, W c) { return a ^ (~b & c); }
    static VAK_LANES_INLINE W xor2(W a, W b) { return a ^ b; }
    static VAK_LANES_INLINE W xor3(W a, W b, W c) { return a ^ b ^ c; }
    template <int R>
    static VAK_LANES_INLINE W rotl(W v) {
        return std::rotl(v, R);
    }
    static VAK_LANES_INLINE W constant(uint64_t c) { return c; }
};

// What theta XORs into a lane: x ^ e1 ^ e2, e1 and e2 the two rotations of
// the column parity, formed as Ops does it best: one three-input XOR per
// lane, or e = e1 ^ e2 once per column (theta_term) and one XOR per lane.
template <class Ops, class W>
VAK_LANES_INLINE W theta_term(W e1, W e2) {
    if constexpr (Ops::three_input)
        return e1;
    else
        return Ops::xor2(e1, e2);
}
template <class Ops, class W>
VAK_LANES_INLINE W apply_theta(W x, W term, W e2) {
    if constexpr (Ops::three_input)
        return Ops::xor3(x, term, e2);
    else
        return Ops::xor2(x, term);
}

}  // namespace vak::lanes::inline VAK_NAMESPACE
