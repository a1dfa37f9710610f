// Choosing, finding and loading the one Vak library the tool calls.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vak_mode.hpp"

namespace vaksum {

// A failure the tool reports as "vaksum: <what()>" before exiting with 1.
struct Fatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Algorithm {
    const char *name;  // command-line name, e.g. "vak1280-512"
    const char *tag;   // name in tagged lines, e.g. "VAK1280-512"
    unsigned width;    // permutation width: 1280 or 1536
    int bits;          // digest length: 512, 768 or 1024
};

const std::vector<Algorithm> &algorithms();
const Algorithm *find_algorithm(std::string_view name);

// Library flavours in the order --impl auto tries them, fastest first.
enum class Flavour { Avx512, KernelAbsorb, Kernel, Avx2, Plain };
enum class Impl { Auto, Plain, Avx2, Kernel, KernelAbsorb, Avx512 };
bool parse_impl(std::string_view text, Impl &impl);

using CryptHashFn = int (*)(int, const unsigned char *, uint64_t, unsigned char *);
using StateFn = void (*)(void *);
using AddBytesFn = void (*)(void *, const unsigned char *, unsigned, unsigned);
using ExtractBytesFn = void (*)(const void *, unsigned char *, unsigned, unsigned);
using AbsorbFn = void (*)(void *, const unsigned char *, uint64_t);

// One loaded library: CryptHash, the state-interface operations the hash
// mode drives and, in the absorb-kernel library, the three absorb kernels.
struct Library {
    std::string name;  // e.g. "vak1280-kernel-absorb"
    std::string path;  // absolute path of the file that was loaded
    unsigned width = 0;
    CryptHashFn crypt_hash = nullptr;
    StateFn initialize = nullptr;
    AddBytesFn add_bytes = nullptr;
    StateFn permute12 = nullptr;
    ExtractBytesFn extract_bytes = nullptr;
    AbsorbFn absorb_r88 = nullptr;
    AbsorbFn absorb_r56 = nullptr;
    AbsorbFn absorb_r24 = nullptr;
};

// Binds the hash mode of mode/vak_mode.hpp to a loaded library, so the tool
// pads and absorbs exactly as the library's own CryptHash does.
struct LoadedOps {
    const Library *lib;
    void initialize(void *s) const { lib->initialize(s); }
    void add_bytes(void *s, const unsigned char *d, unsigned o, unsigned n) const {
        lib->add_bytes(s, d, o, n);
    }
    void permute12(void *s) const { lib->permute12(s); }
    void extract_bytes(const void *s, unsigned char *d, unsigned o, unsigned n) const {
        lib->extract_bytes(s, d, o, n);
    }
    vak::mode::AbsorbKernel absorb_kernel(unsigned rate) const {
        if (lib->width != 1280) return nullptr;
        switch (rate) {
        case 88: return lib->absorb_r88;
        case 56: return lib->absorb_r56;
        case 24: return lib->absorb_r24;
        default: return nullptr;
        }
    }
};

// True when the processor has AVX2 and the operating system saves the YMM
// registers (CPUID and XGETBV).
bool cpu_supports_avx2();

// True when the processor has AVX-512F and AVX-512VL and the operating
// system saves the opmask, ZMM_Hi256 and Hi16_ZMM state as well (XCR0 & 0xE6).
bool cpu_supports_avx512();

// The library directory: libdir made absolute, or ../lib beside the running
// program.  Throws Fatal when it does not exist.
std::string library_directory(const std::string &libdir);

// Loads the library of alg's width and the requested flavour from dir, by
// absolute path, and checks it against known answers for alg.  With
// Impl::Auto, falls back from the fastest flavour the processor supports to
// the portable one when a library file is absent.  Each decision is appended
// to notes (printed with --verbose).  Throws Fatal on failure.
Library load_library(const Algorithm &alg, Impl impl, const std::string &dir,
                     std::vector<std::string> &notes);

}  // namespace vaksum
