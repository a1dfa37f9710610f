// SPDX-License-Identifier: MIT OR Apache-2.0
#include "library.hpp"

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <cstring>
#include <sstream>

#include "vak/hash.h"

namespace vaktest {
namespace {

// Turns each row of the build's table into an opened library with its entry points resolved, and
// answers what that library exports and whether this processor runs it. load reads the symbol
// names from the file, then opens it and looks up the required functions; load_libraries does this
// row by row, stops at the first failure, and otherwise sorts the result. all_libraries keeps one
// such list for the process, and runnable_libraries filters it. The sort looks at kernels, so the
// symbol set has to be filled before it.
const LibraryInfo kTable[] = {
#include "vak_library_table.inc"
};

// The defined global symbols of an ELF64 file's dynamic symbol table.
bool read_dynamic_symbols(const char *path, std::set<std::string> &out) {
    std::ifstream f(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Elf64_Ehdr eh;
    // A file that cannot be opened reads as an empty string, so it is refused here too.
    if (file.size() < sizeof eh) return false;
    std::memcpy(&eh, file.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return false;
    // Copies section header i into sh and checks that the section's contents lie in the file.
    // SHT_NOBITS sections occupy no file bytes, so their extent is not checked.
    auto section = [&](std::size_t i, Elf64_Shdr &sh) {
        const std::size_t at = eh.e_shoff + i * sizeof sh;
        if (i >= eh.e_shnum || at + sizeof sh > file.size()) return false;
        std::memcpy(&sh, file.data() + at, sizeof sh);
        return sh.sh_type == SHT_NOBITS || sh.sh_offset + sh.sh_size <= file.size();
    };
    for (std::size_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sym, str;
        if (!section(i, sym)) return false;
        if (sym.sh_type != SHT_DYNSYM) continue;
        if (!section(sym.sh_link, str)) return false;
        // Entry 0 of a symbol table is reserved, so the walk starts at the second. With 24-byte
        // entries and an sh_size of 72 it visits offsets 24 and 48.
        for (std::size_t at = sizeof(Elf64_Sym); at + sizeof(Elf64_Sym) <= sym.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym s;
            std::memcpy(&s, file.data() + sym.sh_offset + at, sizeof s);
            const unsigned bind = ELF64_ST_BIND(s.st_info);
            // Undefined entries are imports, not exports. The st_name test also keeps the
            // subtraction in the strnlen bound below from wrapping.
            if (s.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                s.st_name >= str.sh_size)
                continue;
            const char *name = file.data() + str.sh_offset + s.st_name;
            out.insert(std::string(name, strnlen(name, str.sh_size - s.st_name)));
        }
        return true;
    }
    return false;
}

// One library, or a message in error.
Library *load(const LibraryInfo &info, std::string &error) {
    auto lib = std::make_unique<Library>();
    lib->info = &info;
    lib->width = info.width;
    lib->state_bytes = info.width / 8;
    if (!read_dynamic_symbols(info.path, lib->dynamic_symbols)) {
        error = std::string("cannot read the dynamic symbols of ") + info.path;
        return nullptr;
    }
    // RTLD_NOW makes an unresolved function reference fail here instead of at the first call from
    // a test.
    lib->handle = dlopen(info.path, RTLD_NOW | RTLD_LOCAL);
    if (lib->handle == nullptr) {
        error = std::string("cannot load ") + info.path + ": " + dlerror();
        return nullptr;
    }
    // Records just the first missing name and lets the other lookups run; the final return turns a
    // recorded error into nullptr. This needs error to be empty on entry, which holds because
    // load_libraries stops after one failure.
    auto need = [&](const std::string &name) -> void * {
        void *p = dlsym(lib->handle, name.c_str());
        if (p == nullptr && error.empty()) error = std::string(info.path) + ": missing symbol " + name;
        return p;
    };
    const std::string p = std::string(info.prefix) + "_";
    lib->crypt_hash = reinterpret_cast<CryptHashFn>(need("CryptHash"));
    lib->initialize = reinterpret_cast<StateFn>(need(p + "Initialize"));
    lib->add_bytes = reinterpret_cast<BytesFn>(need(p + "AddBytes"));
    lib->overwrite_bytes = reinterpret_cast<BytesFn>(need(p + "OverwriteBytes"));
    lib->overwrite_with_zeroes = reinterpret_cast<ZeroesFn>(need(p + "OverwriteWithZeroes"));
    lib->extract_bytes = reinterpret_cast<ExtractFn>(need(p + "ExtractBytes"));
    lib->extract_and_add_bytes = reinterpret_cast<ExtractAddFn>(need(p + "ExtractAndAddBytes"));
    lib->permute_nrounds = reinterpret_cast<NroundsFn>(need(p + "Permute_Nrounds"));
    lib->permute_6rounds = reinterpret_cast<StateFn>(need(p + "Permute_6rounds"));
    lib->permute_12rounds = reinterpret_cast<StateFn>(need(p + "Permute_12rounds"));
    return error.empty() ? lib.release() : nullptr;
}

// Sort key within one width. Portable is tested first, so such a library gets 0 whatever else it
// exports.
int rank(const Library &l) {
    if (l.portable()) return 0;
    if (l.kernels().empty()) return 1;
    return l.absorbs_runs() ? 3 : 2;
}

}  // namespace

bool Library::portable() const { return std::string(info->prefix).ends_with("_plain"); }

namespace {

// The code path of a library's code: its name without vak<width>-.
std::string implementation_of(const std::string &library) { return library.substr(library.find('-') + 1); }

}  // namespace

// The cut is at the first hyphen, so later ones stay. A name without a hyphen comes back whole, as
// npos + 1 is 0.
std::string Library::implementation() const { return implementation_of(name()); }

bool Library::runnable() const { return vak_implementation_available(implementation().c_str()) == 1; }

std::string Library::not_runnable_reason() const {
    if (runnable()) return "";
    const std::string isa = info->isa;
    const std::string needs = isa == "avx512"
                                  ? "AVX-512F and AVX-512VL with opmask and ZMM state enabled by the OS"
                              : isa == "avx2" ? "AVX2"
                                              : isa;
    return name() + " needs " + needs + ", which this processor (or valgrind's) lacks: skipped";
}

bool cpu_runs(const std::string &isa) {
    if (isa == "baseline") return true;
    // The first row with this isa decides; later rows of the same set are not asked.
    for (const LibraryInfo &info : kTable)
        if (info.isa == isa) return vak_implementation_available(implementation_of(info.name).c_str()) == 1;
    return false;
}

std::vector<std::string> Library::declared_exports() const {
    std::vector<std::string> out;
    std::stringstream ss(info->exports);
    for (std::string s; std::getline(ss, s, ',');) out.push_back(s);
    return out;
}

// With prefix "Vak1280_plain", Vak1280_plain_AddBytes is dropped and vak_permute12 is kept. The
// names come out in the set's sorted order.
std::vector<std::string> Library::kernels() const {
    const std::string prefix = std::string(info->prefix) + "_";
    std::vector<std::string> out;
    for (const std::string &s : dynamic_symbols)
        if (s != "CryptHash" && !s.starts_with(prefix)) out.push_back(s);
    return out;
}

// dlsym also searches the libraries this one depends on, so a result here does not prove that the
// file itself defines the name; exports answers that.
void *Library::symbol(const char *name) const { return dlsym(handle, name); }

LoadResult load_libraries() {
    LoadResult result;
    for (const LibraryInfo &info : kTable) {
        Library *lib = load(info, result.error);
        if (lib == nullptr) return result;
        result.libraries.push_back(lib);
    }
    std::stable_sort(result.libraries.begin(), result.libraries.end(),
                     [](const Library *a, const Library *b) {
                         // Width outweighs rank: 1280 with rank 3 comes before 1536 with rank 0.
                         // Rows equal in both keep their table order.
                         return a->width != b->width ? a->width < b->width : rank(*a) < rank(*b);
                     });
    return result;
}

// The table and its rows live until the process ends and are never
// destroyed, so no test can see a row vanish during static destruction.
const std::vector<const Library *> &all_libraries() {
    static const std::vector<const Library *> *libs = [] {
        LoadResult loaded = load_libraries();
        // A partial list is never handed out: tests are generated from it, and a lost row would
        // just mean fewer tests.
        if (!loaded.error.empty()) {
            std::fprintf(stderr, "%s\n", loaded.error.c_str());
            std::abort();
        }
        return new std::vector<const Library *>(std::move(loaded.libraries));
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

// GoogleTest accepts only letters, digits and underscores in parameter names, so the hyphens have
// to go.
std::string row_name(const Library *lib) {
    std::string s = lib->name();
    for (char &c : s)
        if (c == '-') c = '_';
    return s;
}

}  // namespace vaktest
