// SPDX-License-Identifier: MIT OR Apache-2.0
// What the processor and the operating system let libvak run.
#pragma once

namespace vak::lib {

// Instruction-set levels of the flavours, each including the one before.
enum class Isa : unsigned char { baseline, avx2, avx512 };

// The highest level this processor runs with its vector state enabled by the
// operating system (CPUID and XGETBV).
Isa cpu_isa();

}  // namespace vak::lib
