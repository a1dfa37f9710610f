// SPDX-License-Identifier: MIT OR Apache-2.0
#include "algorithm.hpp"

namespace vaksum {

// The list is built once, on the first call, by walking the ids up from VAK1280_512 until
// vak_algorithm_name returns null, so the ids have to be consecutive. It never changes afterwards,
// which keeps the element pointers handed out by find_algorithm valid.
const std::vector<Algorithm> &algorithms() {
    static const std::vector<Algorithm> all = [] {
        std::vector<Algorithm> v;
        for (int id = VAK1280_512; vak_algorithm_name(static_cast<vak_algorithm>(id)); ++id) {
            const auto alg = static_cast<vak_algorithm>(id);
            Algorithm a{alg, vak_algorithm_name(alg), vak_algorithm_name(alg), vak_digest_size(alg)};
            // Plain ASCII arithmetic, independent of the locale; digits and '-' pass unchanged.
            for (char &c : a.tag)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            v.push_back(a);
        }
        return v;
    }();
    return all;
}

const Algorithm *find_algorithm(const char *name) {
    vak_algorithm id;
    if (vak_algorithm_from_name(name, &id) != VAK_OK) return nullptr;
    for (const Algorithm &a : algorithms())
        if (a.id == id) return &a;
    return nullptr;
}

}  // namespace vaksum
