// The libraries under test, loaded at run time.
//
// All seven libraries export CryptHash and some share a state-interface
// prefix, so each one is opened with dlopen(RTLD_LOCAL) and reached through
// the pointers below; the build writes the list (name, width, prefix, kernel
// set, file) into bench_library_table.inc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vakbench {

using CryptHashFn = int (*)(int, const unsigned char *, uint64_t, unsigned char *);
using StateFn = void (*)(void *);
using AddBytesFn = void (*)(void *, const unsigned char *, unsigned, unsigned);
using AbsorbFn = void (*)(void *, const unsigned char *, uint64_t);
using RoundFn = void (*)(void *, const void *);

struct Library {
    std::string name;     // e.g. "vak1280-kernel-absorb"
    unsigned width = 0;   // 1280 or 1536
    std::string prefix;   // state-interface prefix, e.g. "Vak1280_avx2"
    std::string kernels;  // "none", "vak1280", "vak1280-absorb" or "vak1536"
    std::string path;
    std::string isa;      // instruction set it needs: "baseline", "avx2" or "avx512"
    void *handle = nullptr;

    CryptHashFn crypt_hash = nullptr;
    StateFn initialize = nullptr;
    AddBytesFn add_bytes = nullptr;
    StateFn permute_12rounds = nullptr;

    unsigned state_bytes() const { return width / 8; }
    // The portable libraries run on any x86-64; the others need AVX2.
    bool portable() const { return prefix.ends_with("_plain"); }
    // Any symbol of the library, or nullptr.
    void *symbol(const char *name) const;
};

struct LoadResult {
    std::vector<Library> libraries;  // in build order
    std::vector<std::string> skipped;  // not runnable on this processor
    std::string error;                 // empty when every library loaded
};

// Loads every library of the build; a library that needs AVX2 (avx2 false)
// or AVX-512 (avx512 false) is listed as skipped instead.
LoadResult load_libraries(bool avx2, bool avx512);

}  // namespace vakbench
