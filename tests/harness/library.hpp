// The test table: every library the build produces, loaded at run time.
//
// The seven libraries share symbol names (CryptHash, the state-interface
// prefixes), so each is opened with dlopen(RTLD_LOCAL) and called through the
// pointers below.  Every shared test is parameterised over all_libraries().
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vaktest {

struct LibraryInfo {
    const char *name;     // e.g. "vak1280-plain"
    unsigned width;       // 1280 or 1536
    const char *prefix;   // state-interface prefix, e.g. "Vak1280_plain"
    const char *kernels;  // "none", "vak1280", "vak1280-absorb" or "vak1536"
    const char *path;     // the built library file
    const char *exports;  // comma-separated export list the build gave the linker
    const char *isa;      // instruction set it needs: "baseline", "avx2" or "avx512"
};

using CryptHashFn = int (*)(int, const unsigned char *, uint64_t, unsigned char *);
using StateFn = void (*)(void *);
using BytesFn = void (*)(void *, const unsigned char *, unsigned, unsigned);
using ZeroesFn = void (*)(void *, unsigned);
using ExtractFn = void (*)(const void *, unsigned char *, unsigned, unsigned);
using ExtractAddFn = void (*)(const void *, const unsigned char *, unsigned char *, unsigned,
                              unsigned);
using NroundsFn = void (*)(void *, unsigned);
using AbsorbFn = void (*)(void *, const unsigned char *, uint64_t);
using Round1536Fn = void (*)(void *, const void *);

struct Library {
    const LibraryInfo *info = nullptr;
    void *handle = nullptr;
    unsigned width = 0;
    unsigned state_bytes = 0;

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
    bool portable() const;
    // Whether this processor, with the state the OS saves, runs its code.
    bool runnable() const;
    // Why not, for a skip message ("" when runnable).
    std::string not_runnable_reason() const;
    std::string kernels() const { return info->kernels; }
    std::vector<std::string> exports() const;

    // Any symbol of the library, or nullptr.
    void *symbol(const char *name) const;
    template <class F>
    F fn(const char *name) const { return reinterpret_cast<F>(symbol(name)); }
};

// All libraries of the build, loaded once; a library that fails to load or
// lacks an operation aborts the test program with a message.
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
