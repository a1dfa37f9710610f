// SPDX-License-Identifier: MIT OR Apache-2.0
// The algorithms vaksum offers: libvak's six, with their names on the
// command line and in tagged lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vak/hash.h"

namespace vaksum {

struct Algorithm {
    vak_algorithm id;
    std::string name;  // on the command line, e.g. "vak1280-512"
    std::string tag;   // in tagged lines, e.g. "VAK1280-512"
    std::size_t digest_bytes;
};

// Every algorithm, in libvak's order.
const std::vector<Algorithm> &algorithms();
// The algorithm of a name as libvak spells it: "vak1280-512", in any letter
// case and with '_' or '-'.
const Algorithm *find_algorithm(const char *name);

}  // namespace vaksum
