#include "library.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace vaktest {
namespace {

const LibraryInfo kTable[] = {
#include "vak_library_table.inc"
};

void *must(void *handle, const std::string &name, const char *path) {
    void *p = dlsym(handle, name.c_str());
    if (p == nullptr) {
        std::fprintf(stderr, "%s: missing symbol %s\n", path, name.c_str());
        std::abort();
    }
    return p;
}

Library *load(const LibraryInfo &info) {
    void *handle = dlopen(info.path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", info.path, dlerror());
        std::abort();
    }
    auto *lib = new Library;
    lib->info = &info;
    lib->handle = handle;
    lib->width = info.width;
    lib->state_bytes = info.width / 8;
    const std::string p = std::string(info.prefix) + "_";
    auto op = [&](const char *name) { return must(handle, p + name, info.path); };
    lib->crypt_hash = reinterpret_cast<CryptHashFn>(must(handle, "CryptHash", info.path));
    lib->initialize = reinterpret_cast<StateFn>(op("Initialize"));
    lib->add_bytes = reinterpret_cast<BytesFn>(op("AddBytes"));
    lib->overwrite_bytes = reinterpret_cast<BytesFn>(op("OverwriteBytes"));
    lib->overwrite_with_zeroes = reinterpret_cast<ZeroesFn>(op("OverwriteWithZeroes"));
    lib->extract_bytes = reinterpret_cast<ExtractFn>(op("ExtractBytes"));
    lib->extract_and_add_bytes = reinterpret_cast<ExtractAddFn>(op("ExtractAndAddBytes"));
    lib->permute_nrounds = reinterpret_cast<NroundsFn>(op("Permute_Nrounds"));
    lib->permute_6rounds = reinterpret_cast<StateFn>(op("Permute_6rounds"));
    lib->permute_12rounds = reinterpret_cast<StateFn>(op("Permute_12rounds"));
    return lib;
}

}  // namespace

bool Library::portable() const { return std::string(info->prefix).ends_with("_plain"); }

std::vector<std::string> Library::exports() const {
    std::vector<std::string> out;
    std::stringstream ss(info->exports);
    for (std::string s; std::getline(ss, s, ',');) out.push_back(s);
    return out;
}

void *Library::symbol(const char *name) const { return dlsym(handle, name); }

// The table and its rows live until the process ends and are never
// destroyed, so no test can see a row vanish during static destruction.
const std::vector<const Library *> &all_libraries() {
    static const std::vector<const Library *> *libs = [] {
        auto *v = new std::vector<const Library *>;
        for (const LibraryInfo &info : kTable) v->push_back(load(info));
        return v;
    }();
    return *libs;
}

std::string row_name(const Library *lib) {
    std::string s = lib->name();
    for (char &c : s)
        if (c == '-') c = '_';
    return s;
}

}  // namespace vaktest
