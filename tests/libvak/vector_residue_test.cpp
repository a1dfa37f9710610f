// SPDX-License-Identifier: MIT OR Apache-2.0
// libvak's one-shot, final and many-message calls return with no piece of
// the message or of the state in a vector register, on every code path this
// processor runs.  vector_registers.S clears the registers, makes the call
// and stores every vector register (zmm0..31 where the processor has
// AVX-512, ymm0..15 with AVX, else xmm0..15) before anything else runs;
// every non-zero 8-byte lane is then compared with every 8-byte window of
// the message and of the digests (the squeezed state).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "labels.hpp"
#include "processor.hpp"
#include "vak/hash.h"

extern "C" void vak_test_vector_residue(void (*fn)(void *), void *arg, void *out, int level);

VAK_TEST_LABELS("fast sanitizer-safe");

namespace {

// The 8-byte lanes that hold a window of one of the texts.
std::vector<std::string> residue(const std::function<void()> &call,
                                 const std::vector<std::vector<unsigned char>> &texts) {
    static std::function<void()> current;
    current = call;
    const unsigned bytes = vaktest::vector_register_bytes(), count = bytes == 64 ? 32 : 16;
    const int level = bytes == 64 ? 2 : bytes == 32 ? 1 : 0;
    alignas(64) unsigned char regs[32 * 64] = {};
    vak_test_vector_residue([](void *) { current(); }, nullptr, regs, level);
    std::unordered_set<uint64_t> windows;
    for (const auto &t : texts)
        for (size_t i = 0; i + 8 <= t.size(); ++i) {
            uint64_t w;
            std::memcpy(&w, t.data() + i, 8);
            windows.insert(w);
        }
    std::vector<std::string> found;
    const char *names[] = {"xmm", "ymm", "zmm"};
    for (unsigned r = 0; r < count; ++r)
        for (unsigned lane = 0; lane < bytes / 8; ++lane) {
            uint64_t w;
            std::memcpy(&w, regs + r * bytes + lane * 8, 8);
            if (w != 0 && windows.count(w))  // the texts are random: no zero window but by chance
                found.push_back(std::string(names[level]) + std::to_string(r) + "[" + std::to_string(lane) +
                                "]");
        }
    return found;
}

std::string join(const std::vector<std::string> &v) {
    std::string s;
    for (const auto &x : v) s += (s.empty() ? "" : " ") + x;
    return s;
}

class VectorResidue : public ::testing::TestWithParam<std::string> {};

TEST_P(VectorResidue, NoMessageOrStateLeftInVectorRegisters) {
    const std::string path = GetParam();
    if (vak_implementation_available(path.c_str()) != 1) GTEST_SKIP() << path << " does not run here";
    ASSERT_EQ(vak_select_implementation(path.c_str()), VAK_OK);
    std::mt19937_64 rng(7);
    for (int alg = VAK1280_512; alg <= VAK1536_1024; ++alg) {
        const auto a = static_cast<vak_algorithm>(alg);
        const size_t outlen = vak_digest_size(a);
        for (size_t n : {size_t{64}, size_t{1000}, size_t{4096}}) {
            // Many: more messages than the widest path has lanes (8), of mixed lengths.
            constexpr size_t kMany = 9;
            std::vector<unsigned char> msg(n), digest(outlen), digests(kMany * outlen);
            for (auto &b : msg) b = static_cast<unsigned char>(rng());
            const void *messages[kMany];
            size_t nbytes[kMany];
            uint64_t nbits[kMany];
            for (size_t i = 0; i < kMany; ++i) {
                messages[i] = msg.data() + 7 * i;
                nbytes[i] = i % 2 ? n / (i + 1) : n - 7 * i;
                nbits[i] = 8 * nbytes[i] - (i % 2 ? 0 : i % 8);
            }
            // Results are kept in rc and checked after the registers are read:
            // nothing but the store runs after the call.
            int rc = VAK_OK;
            const std::pair<const char *, std::function<void()>> calls[] = {
                {"vak_hash", [&] { rc = vak_hash(a, msg.data(), n, digest.data(), outlen); }},
                {"vak_hash_bits",
                 [&] { rc = vak_hash_bits(a, msg.data(), 8 * n - 5, digest.data(), outlen); }},
                {"vak_hasher_final",
                 [&] {
                     vak_hasher h;
                     int r = vak_hasher_init(&h, a);
                     r |= vak_hasher_update(&h, msg.data(), n - 1);
                     r |= vak_hasher_update_bits(&h, msg.data() + n - 1, 6);
                     rc = r | vak_hasher_final(&h, digest.data(), outlen);
                 }},
                {"vak_hash_many",
                 [&] { rc = vak_hash_many(a, kMany, messages, nbytes, digests.data(), outlen); }},
                {"vak_hash_many_bits",
                 [&] { rc = vak_hash_many_bits(a, kMany, messages, nbits, digests.data(), outlen); }},
            };
            for (const auto &[name, call] : calls) {
                const auto found = residue(call, {msg, digest, digests});
                EXPECT_EQ(rc, VAK_OK) << name;
                EXPECT_TRUE(found.empty()) << path << " " << vak_algorithm_name(a) << " " << name << " of "
                                           << n << " bytes leaves: " << join(found);
            }
        }
    }
    EXPECT_EQ(vak_select_implementation("auto"), VAK_OK);
}

std::vector<std::string> paths() {
    std::vector<std::string> v;
    for (size_t i = 0; const char *name = vak_implementation_name(i); ++i) v.push_back(name);
    return v;
}

INSTANTIATE_TEST_SUITE_P(, VectorResidue, ::testing::ValuesIn(paths()), [](const auto &info) {
    std::string s = info.param;
    for (char &c : s)
        if (c == '-') c = '_';
    return s;
});

}  // namespace
