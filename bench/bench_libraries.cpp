/*
 * Walks a build-generated table of hash libraries, opens the ones this processor can run and
 * resolves the entry points the benchmarks call. A row whose instruction set is absent is listed
 * as skipped and never opened. The first load or lookup failure ends the walk with an error, so
 * callers test that before using the list, which is sorted only on full success.
 */
#include "bench_libraries.hpp"

#include <dlfcn.h>

#include <algorithm>

namespace vakbench {
namespace {

struct Row {
    const char *name;
    unsigned width;
    const char *prefix;
    const char *kernels;
    const char *path;
    const char *exports;
    const char *isa;
};

// The null name in the last row ends the loop in load_libraries, so it must stay after the
// included rows.
const Row kRows[] = {
#include "bench_library_table.inc"
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr}};

}  // namespace

void *Library::symbol(const char *sym) const { return dlsym(handle, sym); }

LoadResult load_libraries(bool avx2, bool avx512) {
    LoadResult result;
    for (const Row *row = kRows; row->name != nullptr; ++row) {
        Library lib;
        lib.name = row->name;
        lib.width = row->width;
        lib.prefix = row->prefix;
        lib.kernels = row->kernels;
        lib.path = row->path;
        lib.isa = row->isa;
        if ((lib.isa == "avx2" && !avx2) || (lib.isa == "avx512" && !avx512)) {
            result.skipped.push_back(lib.name + " (needs " + lib.isa + ")");
            continue;
        }
        // RTLD_NOW makes an unresolved function reference fail here rather than in the middle of a
        // measurement.
        lib.handle = dlopen(row->path, RTLD_NOW | RTLD_LOCAL);
        if (lib.handle == nullptr) {
            result.error = std::string("cannot load ") + row->path + ": " + dlerror();
            return result;
        }
        // Keeps only the first missing symbol; the four lookups all run before the error is
        // tested.
        auto need = [&](const std::string &sym) -> void * {
            void *p = dlsym(lib.handle, sym.c_str());
            if (p == nullptr && result.error.empty())
                result.error = lib.path + ": missing symbol " + sym;
            return p;
        };
        lib.crypt_hash = reinterpret_cast<CryptHashFn>(need("CryptHash"));
        lib.initialize = reinterpret_cast<StateFn>(need(lib.prefix + "_Initialize"));
        lib.add_bytes = reinterpret_cast<AddBytesFn>(need(lib.prefix + "_AddBytes"));
        lib.permute_12rounds = reinterpret_cast<StateFn>(need(lib.prefix + "_Permute_12rounds"));
        if (!result.error.empty()) return result;
        result.libraries.push_back(std::move(lib));
    }
    // Width, then portable, vector, kernel, kernel with absorb, AVX-512.
    auto rank = [](const Library &l) {
        if (l.isa == "avx512") return 4;
        if (l.kernels == "none") return l.portable() ? 0 : 1;
        return l.kernels == "vak1280-absorb" ? 3 : 2;
    };
    // Equal ranks keep their table order because the sort is stable.
    std::stable_sort(result.libraries.begin(), result.libraries.end(), [&](const Library &a, const Library &b) {
        return a.width != b.width ? a.width < b.width : rank(a) < rank(b);
    });
    return result;
}

}  // namespace vakbench
