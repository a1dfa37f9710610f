// SPDX-License-Identifier: MIT OR Apache-2.0
// The libraries of the build, loaded at run time: one loader for the tests,
// the assurance programs and the benchmark.
//
// The libraries share symbol names (CryptHash, the state-interface
// prefixes), so each is opened with dlopen(RTLD_LOCAL) and called through the
// pointers below.  What a library can do beyond the state interface (its
// kernels) is read from the dynamic symbol table of its file, never from a
// label the build attaches to it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "vak_mode.hpp"

namespace vaktest {

// Message bytes per block; the mode's own rule.
using vak::mode::rate_bytes;

// One row of the table the build writes (vak_library_table.inc).
struct LibraryInfo {
    const char *name;     // e.g. "vak1280-plain"
    unsigned width;       // 1280 or 1536
    const char *prefix;   // state-interface prefix, e.g. "Vak1280_plain"
    const char *path;     // the built library file
    const char *exports;  // comma-separated export list the build gave the linker
    const char *isa;      // instruction set it needs: "baseline", "avx2" or "avx512"
};

using CryptHashFn = int (*)(int, const unsigned char *, uint64_t, unsigned char *);
using StateFn = void (*)(void *);
using BytesFn = void (*)(void *, const unsigned char *, unsigned, unsigned);
using ZeroesFn = void (*)(void *, unsigned);
using ExtractFn = void (*)(const void *, unsigned char *, unsigned, unsigned);
using ExtractAddFn = void (*)(const void *, const unsigned char *, unsigned char *, unsigned, unsigned);
using NroundsFn = void (*)(void *, unsigned);
using AbsorbFn = void (*)(void *, const unsigned char *, uint64_t);
using Round1536Fn = void (*)(void *, const void *);

struct Library {
    const LibraryInfo *info = nullptr;
    void *handle = nullptr;
    unsigned width = 0;
    unsigned state_bytes = 0;
    std::set<std::string> dynamic_symbols;  // defined in the file's dynamic symbol table

    CryptHashFn crypt_hash = nullptr;
    StateFn initialize = nullptr;
    BytesFn add_bytes = nullptr;
    BytesFn overwrite_bytes = nullptr;
    ZeroesFn overwrite_with_zeroes = nullptr;
    ExtractFn extract_bytes = nullptr;
    ExtractAddFn extract_and_add_bytes = nullptr;
    NroundsFn permute_nrounds = nullptr;
    StateFn permute_6rounds = nullptr;
    StateFn permute_12rounds = nullptr;

    std::string name() const { return info->name; }
    // The portable libraries run on any x86-64; the others need AVX2.
    bool portable() const;
    // The export list the build gave the linker.
    std::vector<std::string> declared_exports() const;

    bool exports(const std::string &symbol) const { return dynamic_symbols.count(symbol) != 0; }
    // Exported routines other than CryptHash and the state interface.
    std::vector<std::string> kernels() const;
    // Exports the 1280-bit kernel set (vak_permute12, vak_permute6, rounds).
    bool has_kernels_1280() const { return exports("vak_permute12"); }
    // Exports the multi-block absorb kernels.
    bool absorbs_runs() const { return exports("vak_absorb_blocks_dm_r88"); }
    // Exports the 1536-bit kernel set (vak1536_p12, vak1536_round).
    bool has_kernels_1536() const { return exports("vak1536_p12"); }
    // libvak's code path with this library's code: the library's name
    // without vak<width>- ("kernel-absorb" for vak1280-kernel-absorb).
    std::string implementation() const;
    // Whether this processor, with the state the OS saves, runs its code:
    // libvak's answer for its code path.
    bool runnable() const;
    // Why not, for a skip message ("" when runnable).
    std::string not_runnable_reason() const;

    // Any symbol of the library, or nullptr.
    void *symbol(const char *name) const;
    template <class F>
    F fn(const char *name) const {
        return reinterpret_cast<F>(symbol(name));
    }
};

struct LoadResult {
    // Width, then portable, vector, kernel, kernel with absorb kernels;
    // they live until the process ends.
    std::vector<const Library *> libraries;
    std::string error;  // empty when every library loaded
};

// Loads every library of the build (loading runs none of its code).
LoadResult load_libraries();

// Whether this processor runs code built for an instruction set of the
// library table ("baseline", "avx2", "avx512"), as libvak reports for a
// code path of that set; false for a set no library of the build uses.
bool cpu_runs(const std::string &isa);

// All libraries of the build, loaded once; a library that fails to load or
// lacks an operation aborts the program with a message.
const std::vector<const Library *> &all_libraries();

// The rows of the table for which keep(*lib) holds.
template <class Pred>
std::vector<const Library *> libraries_where(Pred keep) {
    std::vector<const Library *> v;
    for (const Library *lib : all_libraries())
        if (keep(*lib)) v.push_back(lib);
    return v;
}

// The rows of the table whose code this processor runs; each one left out
// is named on stderr once, with the reason.
const std::vector<const Library *> &runnable_libraries();

// The base of every test parameterised over library rows: a row this
// processor cannot run is skipped with the reason in the test's output.
class LibraryTest : public ::testing::TestWithParam<const Library *> {
protected:
    void SetUp() override {
        if (!GetParam()->runnable()) GTEST_SKIP() << GetParam()->not_runnable_reason();
    }
    const Library &lib() const { return *GetParam(); }
};

// How a row shows in test listings: its library name.
inline void PrintTo(const Library *lib, std::ostream *os) { *os << lib->info->name; }

// Test-name suffix for a library row ("vak1280_plain").
std::string row_name(const Library *lib);

}  // namespace vaktest
