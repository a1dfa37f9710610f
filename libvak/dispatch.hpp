// SPDX-License-Identifier: MIT OR Apache-2.0
// The code path of each width: chosen once, on first use, for the processor
// (or from VAK_IMPL), and changed only by vak_select_implementation.
#pragma once

#include <cstddef>

#include "cpu_features.hpp"
#include "flavour.hpp"

namespace vak::lib {

// The flavour in use for a width, 1280 or 1536.
const Flavour &flavour_for(unsigned width);

// The lane engine of that flavour's code path (many/scheduler.hpp).
struct LaneEngine;
const LaneEngine &lanes_for(unsigned width);

// The instruction set of that flavour.
Isa isa_for(unsigned width);

// Its name, as vak_implementation gives it.
const char *implementation_for(unsigned width);

// vak_select_implementation: VAK_OK or a VAK_E_ code.
int select_implementation(const char *name);

// The registry: the i-th distinct code path name (NULL past the end), and
// whether this processor runs a name (1, 0 or a VAK_E_ code).
const char *implementation_name(size_t i);
int implementation_available(const char *name);

// Compares ASCII names without regard to letter case.
bool same_name(const char *a, const char *b);

}  // namespace vak::lib
