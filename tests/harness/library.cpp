#include "library.hpp"

#include <cpuid.h>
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

namespace {

// AVX-512F and AVX-512VL in CPUID, and XCR0 (XGETBV 0) showing that the OS
// saves the SSE, AVX, opmask, ZMM_Hi256 and Hi16_ZMM state (bits 1, 2, 5,
// 6, 7: mask 0xE6).  Valgrind's virtual processor has no AVX-512, so under
// valgrind this is false.
bool cpu_runs_avx512() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE)) return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    if (!(ebx & bit_AVX512F) || !(ebx & bit_AVX512VL)) return false;
    unsigned xcr0_lo, xcr0_hi;
    __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    return (xcr0_lo & 0xE6) == 0xE6;
}

bool cpu_runs_avx2() {
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_AVX2);
}

}  // namespace

bool Library::runnable() const { return not_runnable_reason().empty(); }

std::string Library::not_runnable_reason() const {
    const std::string isa = info->isa;
    if (isa == "avx512" && !cpu_runs_avx512())
        return name() + " needs AVX-512F and AVX-512VL with opmask and ZMM state enabled by the OS, "
                        "which this processor (or valgrind's) lacks: skipped";
    if (isa == "avx2" && !cpu_runs_avx2())
        return name() + " needs AVX2, which this processor lacks: skipped";
    return "";
}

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

const std::vector<const Library *> &runnable_libraries() {
    static const std::vector<const Library *> *libs = [] {
        auto *v = new std::vector<const Library *>;
        for (const Library *lib : all_libraries()) {
            if (lib->runnable())
                v->push_back(lib);
            else
                std::fprintf(stderr, "%s\n", lib->not_runnable_reason().c_str());
        }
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
