/*
 * Finds, loads and checks the shared library whose code computes the digests. The caller picks a
 * row with find_algorithm, gets an absolute directory from library_directory and passes both to
 * load_library. That turns the requested implementation into an ordered list of flavours, takes
 * the first whose file is present, binds its functions by name and runs an empty-message test on
 * it before handing it back. Failures of the directory, the load or the test are thrown as Fatal,
 * while the choices made on the way are appended to the caller's notes.
 */
#include "library.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#endif
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vaksum {
namespace {

// find_algorithm and algorithms hand out pointers and references into this table, so it must stay
// unmodified. Each width and length pair here also needs a row in kEmptyMessage, since self_test
// refuses a library when it finds none.
const std::vector<Algorithm> kAlgorithms = {
    {"vak1280-512", "VAK1280-512", 1280, 512},   {"vak1280-768", "VAK1280-768", 1280, 768},
    {"vak1280-1024", "VAK1280-1024", 1280, 1024}, {"vak1536-512", "VAK1536-512", 1536, 512},
    {"vak1536-768", "VAK1536-768", 1536, 768},   {"vak1536-1024", "VAK1536-1024", 1536, 1024},
};

// First 16 digest bytes of the empty message, per width and digest length.
struct KnownAnswer {
    unsigned width;
    int bits;
    unsigned char head[16];
};
const KnownAnswer kEmptyMessage[] = {
    {1280, 512, {0x66, 0xb4, 0xc6, 0x25, 0xfe, 0x1b, 0xe0, 0x12, 0x77, 0xc8, 0xc8, 0x07, 0x87, 0xfe, 0x6c, 0xbd}},
    {1280, 768, {0x62, 0x81, 0x3e, 0x3a, 0xb6, 0x94, 0x38, 0xfe, 0x4c, 0xe2, 0x00, 0x50, 0x05, 0x17, 0xa7, 0xca}},
    {1280, 1024, {0x93, 0xeb, 0xe4, 0xda, 0x4f, 0x15, 0x41, 0x0b, 0xe9, 0xb6, 0x14, 0x84, 0xff, 0x9d, 0x5d, 0xc4}},
    {1536, 512, {0x14, 0xbc, 0x2d, 0xf6, 0x84, 0xf9, 0x66, 0x6b, 0x52, 0x41, 0x94, 0xcb, 0xea, 0xe8, 0x70, 0x16}},
    {1536, 768, {0xb4, 0x29, 0x54, 0x4e, 0x27, 0x6a, 0x35, 0x5f, 0x06, 0xbf, 0x8e, 0xd7, 0xe8, 0xc9, 0x96, 0x87}},
    {1536, 1024, {0x5a, 0x91, 0xfc, 0xdf, 0x1a, 0x3e, 0x60, 0x78, 0x4d, 0x3f, 0x16, 0x4b, 0xfa, 0x45, 0x74, 0x36}},
};

// The result is joined to the width to form both the file name and the name in messages: width
// 1280 with KernelAbsorb gives vak1280-kernel-absorb.
const char *flavour_suffix(Flavour f) {
    switch (f) {
    case Flavour::KernelAbsorb: return "kernel-absorb";
    case Flavour::Kernel: return "kernel";
    case Flavour::Avx2: return "avx2";
    case Flavour::Plain: return "plain";
    }
    return "plain";
}

// stat follows links, so a dangling development link counts as absent, as does a path that cannot
// be reached for lack of permission.
bool exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The library file of a flavour in dir: the SONAME file first, the
// development link second.  Empty when neither exists.
std::string library_file(const std::string &dir, const std::string &name) {
    for (const std::string &file : {"lib" + name + ".so." VAK_SOVERSION, "lib" + name + ".so"}) {
        std::string path = dir + "/" + file;
        if (exists(path)) return path;
    }
    return {};
}

// A file that loads but lacks an expected name is refused here, before any of its code is called
// through a pointer. The path serves only the message.
void *symbol(void *handle, const std::string &path, const std::string &name) {
    void *p = dlsym(handle, name.c_str());
    if (p == nullptr) throw Fatal(path + ": not a Vak library (no symbol " + name + ")");
    return p;
}

Library open_library(const std::string &path, const std::string &name, unsigned width,
                     Flavour flavour) {
    // Clears any earlier error, so that the text fetched after a failed dlopen belongs to that
    // call.
    dlerror();
    // RTLD_NOW makes unresolved references fail here rather than at the first call. RTLD_LOCAL
    // keeps names such as CryptHash, which every flavour exports, out of the global scope; they
    // are looked up through the handle alone.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = dlerror();
        throw Fatal("cannot load " + path + ": " + (why ? why : "unknown error"));
    }
    Library lib;
    lib.name = name;
    lib.path = path;
    lib.width = width;
    // The kernel flavours export their state functions under the AVX2 prefix too: width 1280 with
    // Kernel looks up Vak1280_avx2_Initialize.
    const std::string prefix = "Vak" + std::to_string(width) +
                               (flavour == Flavour::Plain ? "_plain_" : "_avx2_");
    lib.crypt_hash = reinterpret_cast<CryptHashFn>(symbol(handle, path, "CryptHash"));
    lib.initialize = reinterpret_cast<StateFn>(symbol(handle, path, prefix + "Initialize"));
    lib.add_bytes = reinterpret_cast<AddBytesFn>(symbol(handle, path, prefix + "AddBytes"));
    lib.permute12 = reinterpret_cast<StateFn>(symbol(handle, path, prefix + "Permute_12rounds"));
    lib.extract_bytes =
        reinterpret_cast<ExtractBytesFn>(symbol(handle, path, prefix + "ExtractBytes"));
    // In the other flavours these three pointers stay null, and LoadedOps::absorb_kernel passes
    // that null on to the hash mode.
    if (flavour == Flavour::KernelAbsorb) {
        lib.absorb_r88 = reinterpret_cast<AbsorbFn>(symbol(handle, path, "vak_absorb_blocks_dm_r88"));
        lib.absorb_r56 = reinterpret_cast<AbsorbFn>(symbol(handle, path, "vak_absorb_blocks_dm_r56"));
        lib.absorb_r24 = reinterpret_cast<AbsorbFn>(symbol(handle, path, "vak_absorb_blocks_dm_r24"));
    }
    // The handle stays open for the life of the process.
    return lib;
}

// Width is a template parameter of the sponge, so self_test must branch on the run-time width to
// reach the right instance.
template <unsigned Width>
void empty_message(const LoadedOps &ops, int bits, unsigned char *digest) {
    const unsigned char nothing = 0;
    vak::mode::Sponge<Width, LoadedOps> sponge(ops, bits);
    sponge.finish(&nothing, 0, 0, digest);
}

// A library whose CryptHash, or whose state interface driven by the tool's
// own copy of the mode, disagrees with the known answer is refused: it is the
// wrong width, damaged, or not a Vak library.
void self_test(const Library &lib, const Algorithm &alg) {
    const KnownAnswer *ka = nullptr;
    for (const KnownAnswer &k : kEmptyMessage)
        if (k.width == alg.width && k.bits == alg.bits) ka = &k;
    // Gives the zero-length calls a valid address to point at instead of null.
    const unsigned char nothing = 0;
    unsigned char one_shot[128] = {}, streamed[128] = {};
    const int rc = lib.crypt_hash(alg.bits, &nothing, 0, one_shot);
    const LoadedOps ops{&lib};
    if (alg.width == 1280) empty_message<1280>(ops, alg.bits, streamed);
    else empty_message<1536>(ops, alg.bits, streamed);
    // Length in bytes: 512 bits give 64, and 1024 give 128, which exactly fills the two buffers. A
    // longer digest would need larger ones.
    const unsigned n = static_cast<unsigned>(alg.bits) / 8;
    // The stored answer covers only the first 16 bytes; the rest of the digest is checked by
    // comparing the one-shot and streamed results over all n bytes. The null test must come before
    // ka->head is read.
    if (rc != 0 || ka == nullptr || std::memcmp(one_shot, ka->head, 16) != 0 ||
        std::memcmp(one_shot, streamed, n) != 0)
        throw Fatal(lib.path + ": library fails its known-answer test for " + alg.name);
}

}  // namespace

const std::vector<Algorithm> &algorithms() { return kAlgorithms; }

// The match is exact and case-sensitive, against the command-line name and not the tag:
// VAK1280-512 yields null. The pointer refers to the static table, so the caller must not free it.
const Algorithm *find_algorithm(std::string_view name) {
    for (const Algorithm &a : kAlgorithms)
        if (name == a.name) return &a;
    return nullptr;
}

// On an unknown name impl keeps its former value, so the caller must look at the result first.
bool parse_impl(std::string_view text, Impl &impl) {
    static const struct {
        const char *name;
        Impl impl;
    } table[] = {{"auto", Impl::Auto},
                 {"plain", Impl::Plain},
                 {"avx2", Impl::Avx2},
                 {"kernel", Impl::Kernel},
                 {"kernel-absorb", Impl::KernelAbsorb}};
    for (const auto &row : table)
        if (text == row.name) {
            impl = row.impl;
            return true;
        }
    return false;
}

bool cpu_supports_avx2() {
#if !defined(__x86_64__)
    return false;  // only the portable libraries exist off x86-64
#else
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool osxsave = (c >> 27) & 1u, avx = (c >> 28) & 1u;
    // XGETBV raises an invalid-opcode fault unless OSXSAVE is set, so this test has to come before
    // it.
    if (!osxsave || !avx) return false;
    // XCR0 bits 1 and 2: the OS saves and restores XMM and YMM state.
    unsigned xcr0_lo, xcr0_hi;
    __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    // Both bits are required: a value of 2 (XMM only) masks to 2, not 6, and is rejected.
    if ((xcr0_lo & 6u) != 6u) return false;
    // Leaf 7 may be read only if the processor reports it; beyond the maximum, CPUID can return
    // data of another leaf. AVX2 is bit 5 of EBX in subleaf 0.
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b >> 5) & 1u;
#endif
}

std::string library_directory(const std::string &libdir) {
    std::string dir = libdir;
    if (dir.empty()) {
        char self[PATH_MAX];
        // readlink writes no terminator, so one byte is held back for it.
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) throw Fatal(std::string("cannot locate the program: ") + std::strerror(errno));
        self[n] = '\0';
        std::string exe(self);
        // Cuts the program's own name off: /usr/bin/vaksum leaves /usr/bin, to which the relative
        // library path is added.
        dir = exe.substr(0, exe.rfind('/')) + "/" VAK_LIBDIR_FROM_BINDIR;
    }
    char resolved[PATH_MAX];
    // Makes a relative directory absolute and resolves links, so the paths later given to dlopen
    // contain a slash and bypass the library search path.
    if (::realpath(dir.c_str(), resolved) == nullptr)
        throw Fatal("library directory " + dir + ": " + std::strerror(errno));
    struct stat st;
    if (::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode))
        throw Fatal("library directory " + dir + ": " + std::strerror(ENOTDIR));
    return resolved;
}

Library load_library(const Algorithm &alg, Impl impl, const std::string &dir,
                     std::vector<std::string> &notes) {
    const std::string width = "vak" + std::to_string(alg.width);
    const bool avx2 = cpu_supports_avx2();

    std::vector<Flavour> candidates;
    switch (impl) {
    case Impl::Plain: candidates = {Flavour::Plain}; break;
    case Impl::Avx2: candidates = {Flavour::Avx2}; break;
    case Impl::Kernel: candidates = {Flavour::Kernel}; break;
    case Impl::KernelAbsorb:
        if (alg.width != 1280)
            throw Fatal(std::string("--impl kernel-absorb exists only for the 1280-bit "
                                    "algorithms, not for ") + alg.name);
        candidates = {Flavour::KernelAbsorb};
        break;
    case Impl::Auto:
        if (!avx2) {
            notes.push_back("processor or operating system lacks AVX2; using the portable library");
            candidates = {Flavour::Plain};
        } else if (alg.width == 1280) {
            candidates = {Flavour::KernelAbsorb, Flavour::Kernel, Flavour::Avx2, Flavour::Plain};
        } else {
            // Fastest first, as measured by vak-bench: the 1536-bit vector
            // flavour keeps its state in memory between steps and is slower
            // than the portable one.
            candidates = {Flavour::Kernel, Flavour::Plain};
        }
        break;
    }
    // Stops before any file is loaded, since AVX2 instructions would fault on such a machine. Auto
    // is exempt because it has already narrowed its list to the portable flavour.
    if (impl != Impl::Auto && impl != Impl::Plain && !avx2)
        throw Fatal(width + "-" + flavour_suffix(candidates.front()) +
                    " needs AVX2, which this processor or operating system lacks");

    // Only an absent file moves Auto on to the next flavour. One that is present but fails to load
    // or fails its test throws, so a damaged library is reported rather than silently passed over.
    for (Flavour f : candidates) {
        const std::string name = width + "-" + flavour_suffix(f);
        const std::string path = library_file(dir, name);
        if (path.empty()) {
            if (impl != Impl::Auto)
                throw Fatal("library " + name + " not found in " + dir + " (lib" + name + ".so." +
                            VAK_SOVERSION + ")");
            notes.push_back("no lib" + name + ".so in " + dir);
            continue;
        }
        Library lib = open_library(path, name, alg.width, f);
        self_test(lib, alg);
        notes.push_back("using " + path + " (" + name + ")");
        return lib;
    }
    // Under Auto this is reached once each candidate's file has proved absent; the notes then list
    // the names that were tried.
    throw Fatal("no " + width + " library found in " + dir);
}

}  // namespace vaksum
