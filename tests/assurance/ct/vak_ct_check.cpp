// SPDX-License-Identifier: MIT OR Apache-2.0
// Constant-time check, run under valgrind memcheck.
//
// Every secret input (message bytes, state bytes, kernel data and one-round
// vectors) is marked undefined before each call, while lengths, offsets,
// round counts and block counts stay defined.  memcheck then reports any
// conditional branch, conditional move or memory address computed from a
// secret ("Conditional jump or move depends on uninitialised value(s)",
// "Use of uninitialised value of size N"); run it with --error-exitcode so a
// report fails the check.
//
// The program drives, for every library of the build: CryptHash for all
// digest sizes and every bit length 0 .. 3 x rate + 17 plus long messages,
// every state operation over all offsets with a spread of lengths, every
// round count, and every kernel the library exports, at aligned and odd state
// addresses.  Then libvak, as an application calls it, on every code path of
// its registry that this processor (valgrind's, which has no AVX-512) runs:
// vak_hash, vak_hash_bits, the streaming hasher split at odd points with a
// bit tail, vak_hash_many / vak_hash_many_bits and vak_hasher_update_many /
// vak_hasher_final_many with 1, 2, 3, a full set of lanes and more messages
// of mixed lengths and bit lengths, for every algorithm.
//
//   vak-ct-check               refuses to run outside valgrind
//   vak-ct-check --native      runs without valgrind (a smoke run)
//   vak-ct-check --plant=KIND  makes one deliberate fault instead, to show
//                              that the set-up reports it: "branch" (a
//                              branch on a secret byte), "index" (a table
//                              read at a secret index) or "overread" (a
//                              read past a heap block)
#include <valgrind/memcheck.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "library.hpp"
#include "vak/hash.h"

namespace {

using vaktest::Library;

uint64_t g_calls = 0;

void secret(const void *p, std::size_t n) {
    if (n != 0) VALGRIND_MAKE_MEM_UNDEFINED(p, n);
}
void reveal(const void *p, std::size_t n) {
    if (n != 0) VALGRIND_MAKE_MEM_DEFINED(p, n);
}

// Fresh random bytes, then marked secret.
struct Secrets {
    std::mt19937_64 rng{2024};
    void fill(unsigned char *p, std::size_t n) {
        reveal(p, n);
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(rng());
        secret(p, n);
    }
};

constexpr int kDigests[] = {512, 768, 1024};
constexpr unsigned kMisalign[] = {0, 1, 3, 8, 13, 31};

void check_hash(const Library &lib, Secrets &sec) {
    std::vector<unsigned char> msg(1 << 16);
    unsigned char digest[128];
    for (int hashbitlen : kDigests) {
        const unsigned rate = (lib.width - 64 - hashbitlen) / 8;
        std::vector<uint64_t> lengths;
        for (uint64_t bits = 0; bits <= 3 * 8 * rate + 17; ++bits) lengths.push_back(bits);
        for (uint64_t bytes : {1000u, 4096u, 65535u}) lengths.push_back(8 * bytes - 3);
        for (uint64_t bits : lengths) {
            sec.fill(msg.data(), (bits + 7) / 8);
            lib.crypt_hash(hashbitlen, msg.data(), bits, digest);
            reveal(digest, sizeof digest);
            ++g_calls;
        }
    }
    // A refused length reads nothing.
    for (int hashbitlen : {0, 256, 513, 2048}) {
        sec.fill(msg.data(), 64);
        lib.crypt_hash(hashbitlen, msg.data(), 512, digest);
        ++g_calls;
    }
}

void check_state_operations(const Library &lib, Secrets &sec) {
    const unsigned S = lib.state_bytes;
    alignas(64) unsigned char buf[256 + 64];
    unsigned char data[256], out[256];
    for (unsigned misalign : kMisalign) {
        unsigned char *st = buf + misalign;
        auto fresh = [&] {
            sec.fill(st, S);
            sec.fill(data, sizeof data);
        };
        fresh();
        lib.initialize(st);
        ++g_calls;
        for (unsigned offset = 0; offset <= S; ++offset) {
            for (unsigned length : {0u,  1u,  2u,  3u,  5u,  7u,  8u,  9u,  15u, 16u,
                                    17u, 24u, 31u, 32u, 33u, 40u, 63u, 64u, 65u, S - offset}) {
                if (offset + length > S) continue;
                fresh();
                lib.add_bytes(st, data, offset, length);
                lib.overwrite_bytes(st, data, offset, length);
                lib.extract_bytes(st, out, offset, length);
                lib.extract_and_add_bytes(st, data, out, offset, length);
                std::memcpy(out, data, sizeof out);  // copies the undefinedness too
                lib.extract_and_add_bytes(st, out, out, offset, length);
                g_calls += 5;
            }
        }
        for (unsigned length = 0; length <= S; ++length) {
            fresh();
            lib.overwrite_with_zeroes(st, length);
            ++g_calls;
        }
        for (uint32_t n :
             {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 0x80000000u, 0xFFFFFFFFu}) {
            fresh();
            lib.permute_nrounds(st, n);
            ++g_calls;
        }
        fresh();
        lib.permute_6rounds(st);
        lib.permute_12rounds(st);
        g_calls += 2;
    }
}

// Returns the exported kernels it has no call for (none, when it checked all).
std::vector<std::string> check_kernels(const Library &lib, Secrets &sec) {
    std::set<std::string> called;
    auto kernel = [&](const std::string &name) {
        called.insert(name);
        return lib.symbol(name.c_str());
    };
    alignas(64) unsigned char buf[256 + 64];
    std::vector<unsigned char> blocks(8 * 88 + 32);
    for (unsigned misalign : kMisalign) {
        unsigned char *st = buf + misalign;
        auto call = [&](const std::string &name) {
            auto fn = reinterpret_cast<void (*)(void *)>(kernel(name));
            sec.fill(st, lib.state_bytes);
            fn(st);
            ++g_calls;
        };
        if (lib.has_kernels_1280()) {
            call("vak_permute12");
            call("vak_permute6");
            for (int k = 1; k <= 12; ++k) call("vak_round_" + std::to_string(k));
        }
        if (lib.absorbs_runs()) {
            for (unsigned rate : {88u, 56u, 24u}) {
                auto absorb = reinterpret_cast<void (*)(void *, const unsigned char *, uint64_t)>(
                    kernel("vak_absorb_blocks_dm_r" + std::to_string(rate)));
                for (uint64_t count = 0; count <= 5; ++count) {
                    sec.fill(st, lib.state_bytes);
                    sec.fill(blocks.data() + misalign, count * rate);
                    absorb(st, blocks.data() + misalign, count);
                    ++g_calls;
                }
            }
        }
        if (lib.has_kernels_1536()) {
            call("vak1536_p12");
            auto round = reinterpret_cast<void (*)(void *, const void *)>(kernel("vak1536_round"));
            for (int i = 0; i < 4; ++i) {
                sec.fill(st, lib.state_bytes);
                unsigned char *vector = blocks.data() + misalign;
                sec.fill(vector, 32);
                round(st, vector);
                ++g_calls;
            }
        }
    }
    std::vector<std::string> unchecked;
    for (const std::string &k : lib.kernels())
        if (!called.count(k)) unchecked.push_back(k);
    return unchecked;
}

// The counts of the many-message and many-hasher calls on a path of
// lanes lanes: the few-message hand-off (1, 2), 3, a full set of lanes and
// more, and past two sets (lanes fill, refill and hand back).
std::vector<size_t> many_counts(size_t lanes) {
    std::set<size_t> c = {1, 2, 3, lanes, lanes + 1, 2 * lanes + 1};
    return {c.begin(), c.end()};
}

// vak_hash_many and vak_hash_many_bits on count messages of mixed lengths
// and bit lengths, up to n bytes, at msg; vak_hasher_update_many with
// pieces split at odd points into hashers that already hold a few bytes,
// then vak_hasher_final_many.  Returns the calls that failed.
int check_many(vak_algorithm a, size_t n, size_t count, const unsigned char *msg, unsigned char *digests) {
    const size_t outlen = vak_digest_size(a);
    std::vector<const void *> messages(count);
    std::vector<size_t> nbytes(count), first(count), second(count);
    std::vector<uint64_t> nbits(count);
    for (size_t i = 0; i < count; ++i) {
        messages[i] = msg + i % 16;
        nbytes[i] = i % 2 ? n / (i + 1) : (i < n ? n - i : 0);
        nbits[i] = 8 * (i < n ? n - i : 0) + i % 8;  // up to byte n
        first[i] = nbytes[i] / 3 + i % 2;
        if (first[i] > nbytes[i]) first[i] = nbytes[i];
        second[i] = nbytes[i] - first[i];
    }
    int failed = 0;
    auto ok = [&](int rc) { failed += rc != VAK_OK; };
    ok(vak_hash_many(a, count, messages.data(), nbytes.data(), digests, outlen));
    ok(vak_hash_many_bits(a, count, messages.data(), nbits.data(), digests, outlen));
    reveal(digests, count * outlen);
    std::vector<vak_hasher> hashers(count);
    std::vector<vak_hasher *> h(count);
    std::vector<const void *> rest(count);
    for (size_t i = 0; i < count; ++i) {
        h[i] = &hashers[i];
        ok(vak_hasher_init(h[i], a));
        ok(vak_hasher_update(h[i], msg + 40, i % 3));
        rest[i] = static_cast<const unsigned char *>(messages[i]) + first[i];
    }
    ok(vak_hasher_update_many(h.data(), count, messages.data(), first.data()));
    ok(vak_hasher_update_many(h.data(), count, rest.data(), second.data()));
    ok(vak_hasher_final_many(h.data(), count, digests, outlen));
    reveal(digests, count * outlen);
    g_calls += 4 + 2 * count;
    return failed;
}

// libvak on the code path in force: every algorithm, messages across the
// block sizes.  Returns the number of calls that failed (none should).
int check_libvak(Secrets &sec) {
    constexpr size_t kMaxCount = 17;  // 2 x 8 lanes + 1
    std::vector<unsigned char> msg(4 * 120 + 64), digests(kMaxCount * VAK_MAX_DIGEST_BYTES);
    unsigned char digest[VAK_MAX_DIGEST_BYTES];
    int failed = 0;
    auto ok = [&](int rc) { failed += rc != VAK_OK; };
    for (int alg = VAK1280_512; alg <= VAK1536_1024; ++alg) {
        const auto a = static_cast<vak_algorithm>(alg);
        const size_t rate = vak_block_size(a), outlen = vak_digest_size(a);
        for (size_t n : {size_t{0}, size_t{1}, rate - 1, rate, rate + 1, 2 * rate + 7, 4 * rate}) {
            sec.fill(msg.data(), n + 16);
            ok(vak_hash(a, msg.data(), n, digest, outlen));
            ok(vak_hash_bits(a, msg.data(), 8 * n + 5, digest, outlen));
            reveal(digest, sizeof digest);
            // Streaming, split at odd points, the last piece with a bit tail.
            vak_hasher h;
            ok(vak_hasher_init(&h, a));
            size_t at = 0;
            for (size_t piece : {size_t{3}, rate - 2, size_t{1}, rate + 5}) {
                const size_t take = piece < n - at ? piece : n - at;
                ok(vak_hasher_update(&h, msg.data() + at, take));
                at += take;
            }
            ok(vak_hasher_update_bits(&h, msg.data() + at, 8 * (n - at) + 3));
            ok(vak_hasher_final(&h, digest, outlen));
            reveal(digest, sizeof digest);
            // A hasher given up half-way, wiped.
            ok(vak_hasher_init(&h, a));
            ok(vak_hasher_update(&h, msg.data(), n));
            vak_hasher_wipe(&h);
            g_calls += 9;
            for (size_t count : many_counts(vak_hash_many_lanes(a)))
                failed += check_many(a, n, count, msg.data(), digests.data());
        }
    }
    return failed;
}

// The deliberate faults: memcheck must report each.  "branch" and "index"
// are the constant-time check's classes; "overread" (a read past a heap
// block) is the memcheck run's, with "branch" standing for its use of
// uninitialised values.
const char *const kPlants[] = {"branch", "index", "overread"};

void plant(const std::string &kind, Secrets &sec) {
    unsigned char s[8];
    sec.fill(s, sizeof s);
    volatile int sink = 0;
    if (kind == "branch") {
        if (s[3] & 1) sink = 1;
    } else if (kind == "index") {
        static const unsigned char table[256] = {1, 2, 3};
        sink = table[s[5]];
    } else {
        auto *block = static_cast<volatile unsigned char *>(std::malloc(24));
        sink = block[24];
        std::free(const_cast<unsigned char *>(block));
    }
    (void)sink;
}

}  // namespace

int main(int argc, char **argv) {
    bool native = false;
    std::string planted;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        bool known_plant = false;
        for (const char *k : kPlants) known_plant = known_plant || a == std::string("--plant=") + k;
        if (a == "--native") {
            native = true;
        } else if (known_plant) {
            planted = a.substr(8);
        } else {
            std::fprintf(stderr, "usage: %s [--native] [--plant=branch|index|overread]\n", argv[0]);
            return 2;
        }
    }
    if (!RUNNING_ON_VALGRIND && !native) {
        std::fprintf(stderr, "%s: run under valgrind memcheck (or pass --native)\n", argv[0]);
        return 2;
    }
    Secrets sec;
    if (!planted.empty()) {
        plant(planted, sec);
        return 0;
    }
    // Valgrind's processor has no AVX-512: those libraries cannot run here.
    // Their evidence is the disassembly check (vak-ct-disasm) and the timing
    // check (vak-ct-timing).
    for (const Library *lib : vaktest::all_libraries())
        if (!lib->runnable())
            std::printf("ct: %-24s not run (%s); see the disassembly check and the timing check\n",
                        lib->info->name, lib->not_runnable_reason().c_str());
    const auto &libs = vaktest::runnable_libraries();
    int rc = 0;
    for (const Library *lib : libs) {
        const uint64_t before = g_calls;
        check_hash(*lib, sec);
        check_state_operations(*lib, sec);
        for (const std::string &k : check_kernels(*lib, sec)) {
            std::fprintf(stderr, "ct: %s exports %s, which this check does not call\n", lib->info->name,
                         k.c_str());
            rc = 1;
        }
        std::printf("ct: %-24s %llu calls with secret inputs\n", lib->info->name,
                    static_cast<unsigned long long>(g_calls - before));
    }
    // libvak on every code path of its registry that runs here.
    std::string paths, missing;
    for (size_t i = 0; const char *name = vak_implementation_name(i); ++i) {
        if (vak_implementation_available(name) != 1) {
            missing += std::string(missing.empty() ? "" : ",") + name;
            continue;
        }
        if (vak_select_implementation(name) != VAK_OK) {
            std::fprintf(stderr, "ct: libvak refuses %s, which it calls available\n", name);
            rc = 1;
            continue;
        }
        const uint64_t before = g_calls;
        if (const int failed = check_libvak(sec); failed != 0) {
            std::fprintf(stderr, "ct: libvak %s: %d calls failed\n", name, failed);
            rc = 1;
        }
        std::printf("ct: libvak %-17s %llu calls with secret inputs\n", name,
                    static_cast<unsigned long long>(g_calls - before));
        paths += std::string(paths.empty() ? "" : ",") + name;
    }
    if (!missing.empty())
        std::printf("ct: libvak paths not run here: %s; see the disassembly check and the timing check\n",
                    missing.c_str());
    std::printf("ct: %llu calls over %zu libraries and libvak paths %s\n",
                static_cast<unsigned long long>(g_calls), libs.size(), paths.c_str());
    return rc;
}
