// SPDX-License-Identifier: MIT OR Apache-2.0
// Round constants and the round-count rule shared by both permutation widths.
// RC is the one table of the constants: the C++ flavours read it, and the
// build writes the assembly kernels' constant vectors from it
// (asm/rc_vectors_generator.cpp).
#pragma once

#include <array>
#include <cstdint>

#include "vak_names.h"

namespace vak::inline VAK_NAMESPACE {

// The twelve round constants; a call of n rounds uses RC[12 - n] .. RC[11],
// so every call that runs a round ends with the round of RC[11].
inline constexpr uint64_t RC[12] = {0x58, 0x38, 0x3c0, 0xd0, 0x120, 0x14,
                                    0x60, 0x2c, 0x380, 0xf0, 0x1a0, 0x12};

// A round constant as the 32-byte iota operand of the vector kernels: the
// constant in element 0, zero in elements 1..3.
struct alignas(32) ConstantVector {
    uint64_t element[4];
};

// Entry i holds {RC[i], 0, 0, 0}.
constexpr std::array<ConstantVector, 12> constant_vectors() {
    std::array<ConstantVector, 12> table{};
    for (unsigned i = 0; i < 12; ++i) table[i] = ConstantVector{{RC[i], 0, 0, 0}};
    return table;
}

// Every count above 12, top bit set included, runs 12 rounds.
constexpr unsigned clamp_rounds(unsigned nrounds) { return nrounds > 12u ? 12u : nrounds; }

}  // namespace vak::inline VAK_NAMESPACE
