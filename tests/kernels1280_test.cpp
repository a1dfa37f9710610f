// SPDX-License-Identifier: MIT OR Apache-2.0
// The 1280-bit kernel libraries (vak1280-kernel, vak1280-kernel-absorb):
// each kernel and round function against the reference model, the ways the
// state interface binds them, the multi-block absorb kernels, and the
// kernels' data blocks as they stand in the library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "guarded.hpp"
#include "known_answers.hpp"
#include "labels.hpp"
#include "library.hpp"
#include "util.hpp"
#include "vak_reference.hpp"

VAK_TEST_LABELS("fast sanitizer-safe");

namespace vaktest {
namespace {

using StateFn = void (*)(void *);

constexpr unsigned S = 160;

std::vector<const Library *> rows(bool absorb_only) {
    return libraries_where([absorb_only](const Library &lib) {
        return absorb_only ? lib.absorbs_runs() : lib.has_kernels_1280();
    });
}

StateFn kernel(const Library &lib, const std::string &name) {
    auto f = lib.fn<StateFn>(name.c_str());
    EXPECT_NE(f, nullptr) << name;
    return f;
}

// A state of 160 bytes at a chosen distance from a 32-byte boundary, with
// sentinel bytes on both sides that no routine may touch.
class PlacedState {
public:
    PlacedState(const Bytes &contents, std::size_t misalign) : buf_(S + 128, 0x5A), at_(nullptr) {
        auto base = reinterpret_cast<uintptr_t>(buf_.data());
        at_ = buf_.data() + (32 - base % 32) % 32 + 32 + misalign;
        std::memcpy(at_, contents.data(), S);
    }
    unsigned char *data() { return at_; }
    Bytes bytes() const { return Bytes(at_, at_ + S); }
    bool fences_intact() const {
        for (const unsigned char *p = buf_.data(); p < at_; ++p)
            if (*p != 0x5A) return false;
        for (const unsigned char *p = at_ + S; p < buf_.data() + buf_.size(); ++p)
            if (*p != 0x5A) return false;
        return true;
    }

private:
    Bytes buf_;
    unsigned char *at_;
};

std::vector<Bytes> sample_states(std::mt19937_64 &rng) {
    return {Bytes(S, 0), Bytes(S, 0xFF), random_bytes(rng, S), random_bytes(rng, S)};
}

// ---------------------------------------------------------------------------
// Kernels, round functions and the state interface over them.

class Kernels1280 : public ::testing::TestWithParam<const Library *> {
protected:
    const Library &lib() const { return *GetParam(); }
};

struct Routine {
    std::string name;
    unsigned rounds;  // the last `rounds` rounds ...
    int only_round;   // ... or the single round with RC[only_round] when >= 0
};

TEST_P(Kernels1280, EveryRoutineMatchesTheReferenceAtAnyAddress) {
    std::vector<Routine> routines = {{"vak_permute12", 12, -1}, {"vak_permute6", 6, -1}};
    for (int k = 1; k <= 12; ++k) routines.push_back({"vak_round_" + std::to_string(k), 1, 12 - k});
    std::mt19937_64 rng(30);
    for (const auto &r : routines) {
        const StateFn fn = kernel(lib(), r.name);
        if (fn == nullptr) continue;
        for (const Bytes &start : sample_states(rng)) {
            Bytes want = start;
            if (r.only_round >= 0)
                vakref::one_round(1280, want.data(), vakref::RC[r.only_round]);
            else
                vakref::permute(1280, want.data(), r.rounds);
            for (std::size_t misalign : {0, 1, 8, 13}) {
                PlacedState st(start, misalign);
                fn(st.data());
                ASSERT_EQ(hex(st.bytes()), hex(want)) << r.name << " at +" << misalign;
                ASSERT_TRUE(st.fences_intact()) << r.name << " wrote outside the state";
            }
        }
    }
}

TEST_P(Kernels1280, RoundFunctionsFromNDownToOneAreTheKernels) {
    std::mt19937_64 rng(31);
    for (unsigned n : {12u, 6u}) {
        const StateFn whole = kernel(lib(), n == 12 ? "vak_permute12" : "vak_permute6");
        for (const Bytes &start : sample_states(rng)) {
            Bytes rounds = start, kernel_state = start;
            for (unsigned k = n; k >= 1; --k) kernel(lib(), "vak_round_" + std::to_string(k))(rounds.data());
            whole(kernel_state.data());
            EXPECT_EQ(hex(rounds), hex(kernel_state)) << n << " rounds";
        }
    }
}

// Permute_12rounds / 6rounds run the vector kernels, Permute_Nrounds the
// round functions; both paths agree, and 0 rounds never touches the state.
TEST_P(Kernels1280, StateInterfacePathsAgreeWithTheKernels) {
    std::mt19937_64 rng(32);
    const std::pair<unsigned, const char *> pairs[] = {{12, "vak_permute12"}, {6, "vak_permute6"}};
    for (const Bytes &start : sample_states(rng)) {
        for (const auto &[n, name] : pairs) {
            Bytes by_kernel = start, by_rounds = start, by_fixed = start;
            kernel(lib(), name)(by_kernel.data());
            lib().permute_nrounds(by_rounds.data(), n);
            (n == 12 ? lib().permute_12rounds : lib().permute_6rounds)(by_fixed.data());
            EXPECT_EQ(hex(by_rounds), hex(by_kernel)) << "Permute_Nrounds " << n;
            EXPECT_EQ(hex(by_fixed), hex(by_kernel)) << "Permute_" << n << "rounds";
        }
    }
    GuardedBuffer fence(1);
    lib().permute_nrounds(const_cast<unsigned char *>(fence.unreadable()), 0);  // faults if touched
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Kernels1280);
INSTANTIATE_TEST_SUITE_P(KernelLibraries, Kernels1280, ::testing::ValuesIn(rows(false)),
                         [](const auto &info) { return row_name(info.param); });

// ---------------------------------------------------------------------------
// Multi-block absorb kernels.

struct AbsorbKernel {
    unsigned rate;
    int hashbitlen;
    const char *name;
};
constexpr AbsorbKernel kAbsorbKernels[] = {{88, 512, "vak_absorb_blocks_dm_r88"},
                                           {56, 768, "vak_absorb_blocks_dm_r56"},
                                           {24, 1024, "vak_absorb_blocks_dm_r24"}};

class Absorb1280 : public ::testing::TestWithParam<const Library *> {
protected:
    const Library &lib() const { return *GetParam(); }
    AbsorbFn absorb(const AbsorbKernel &k) const {
        auto f = lib().fn<AbsorbFn>(k.name);
        EXPECT_NE(f, nullptr) << k.name;
        return f;
    }
};

// Counts 0, 1 and 5; blocks ending at the last readable byte and at odd
// addresses; the state at odd addresses; nothing outside the state written.
TEST_P(Absorb1280, MatchesTheReferenceWithinBounds) {
    std::mt19937_64 rng(33);
    for (const auto &k : kAbsorbKernels) {
        const AbsorbFn fn = absorb(k);
        for (uint64_t count : {0, 1, 5}) {
            const Bytes blocks = random_bytes(rng, count * k.rate);
            const Bytes start = random_bytes(rng, S);
            Bytes want = start;
            vakref::absorb_blocks(1280, want.data(), blocks.data(), k.rate, count);
            // The run ends exactly at the guard page (count 0: data unreadable).
            GuardedBuffer guarded(5 * 88);
            unsigned char *data = count == 0 ? nullptr : guarded.at_end(blocks.size());
            if (count != 0) std::memcpy(data, blocks.data(), blocks.size());
            for (std::size_t misalign : {0, 15}) {
                PlacedState st(start, misalign);
                fn(st.data(), count == 0 ? guarded.unreadable() : data, count);
                ASSERT_EQ(hex(st.bytes()), hex(want)) << k.name << " count " << count;
                ASSERT_TRUE(st.fences_intact()) << k.name << " wrote outside the state";
            }
            // Blocks at an odd address.
            Bytes odd(blocks.size() + 1);
            if (!blocks.empty()) std::memcpy(odd.data() + 1, blocks.data(), blocks.size());
            PlacedState st(start, 1);
            fn(st.data(), odd.data() + 1, count);
            EXPECT_EQ(hex(st.bytes()), hex(want)) << k.name << " count " << count << ", odd data";
        }
    }
}

TEST_P(Absorb1280, RunSplitOverCallsGivesTheSameState) {
    std::mt19937_64 rng(34);
    for (const auto &k : kAbsorbKernels) {
        const AbsorbFn fn = absorb(k);
        const Bytes blocks = random_bytes(rng, 3 * k.rate);
        const Bytes start = random_bytes(rng, S);
        Bytes at_once = start, one_then_two = start, two_then_one = start;
        fn(at_once.data(), blocks.data(), 3);
        fn(one_then_two.data(), blocks.data(), 1);
        fn(one_then_two.data(), blocks.data() + k.rate, 2);
        fn(two_then_one.data(), blocks.data(), 2);
        fn(two_then_one.data(), blocks.data() + 2 * k.rate, 0);
        fn(two_then_one.data(), blocks.data() + 2 * k.rate, 1);
        EXPECT_EQ(hex(one_then_two), hex(at_once)) << k.name;
        EXPECT_EQ(hex(two_then_one), hex(at_once)) << k.name;
    }
}

// Every published 1280-bit answer: the whole padded message absorbed by the
// kernel of its rate alone, then squeezed, gives the digest.
TEST_P(Absorb1280, KnownAnswersThroughTheKernel) {
    for (const KnownAnswer &c : known_answers()) {
        if (c.width != 1280) continue;
        const auto *k = std::find_if(std::begin(kAbsorbKernels), std::end(kAbsorbKernels),
                                     [&](const AbsorbKernel &a) { return a.hashbitlen == c.hashbitlen; });
        ASSERT_NE(k, std::end(kAbsorbKernels)) << c.hashbitlen;
        const auto padded = vakref::padded_message(k->rate, c.message.data(), c.databitlen);
        Bytes st(S);
        lib().initialize(st.data());
        absorb (*k)(st.data(), padded.data(), padded.size() / k->rate);
        Bytes out;
        while (out.size() < c.leading.size()) {
            if (!out.empty()) lib().permute_12rounds(st.data());
            Bytes part(std::min<std::size_t>(k->rate, c.leading.size() - out.size()));
            lib().extract_bytes(st.data(), part.data(), 0, static_cast<unsigned>(part.size()));
            out.insert(out.end(), part.begin(), part.end());
        }
        EXPECT_EQ(hex(out), hex(c.leading)) << c.hashbitlen << "-bit digest of " << c.message_name;
    }
}

// With 1024-bit digests (rate 24): 191 bits leave the kernel out, their last
// bit slot takes suffix bit 0 and a further block follows; 192 bits are one
// kernel block and a final block 0x60, 0, .., 0, 0x01.  CryptHash equals the
// explicit sequence, with the message ending at the last readable byte.
TEST_P(Absorb1280, Digest1024AroundOneBlock) {
    std::mt19937_64 rng(35);
    const Bytes message = random_bytes(rng, 24);
    auto block = [](std::initializer_list<std::pair<unsigned, unsigned char>> bytes) {
        Bytes b(24, 0);
        for (auto [i, v] : bytes) b[i] = v;
        return b;
    };
    Bytes last191(message.begin(), message.end());
    last191[23] &= 0xFE;  // 7 message bits, then suffix bit 0
    struct Case {
        uint64_t databitlen;
        uint64_t kernel_blocks;
        std::vector<Bytes> final_blocks;
    } cases[] = {
        {191, 0, {last191, block({{0, 0xC0}, {23, 0x01}})}},
        {192, 1, {block({{0, 0x60}, {23, 0x01}})}},
    };
    GuardedBuffer guarded(24);
    unsigned char *data = guarded.at_end(24);
    std::memcpy(data, message.data(), 24);
    for (const auto &c : cases) {
        Bytes st(S);
        lib().initialize(st.data());
        if (c.kernel_blocks) absorb(kAbsorbKernels[2])(st.data(), data, c.kernel_blocks);
        for (const Bytes &b : c.final_blocks) {
            lib().add_bytes(st.data(), b.data(), 0, 24);
            const Bytes copy = st;
            lib().permute_12rounds(st.data());
            for (unsigned i = 0; i < S; ++i) st[i] ^= copy[i];
        }
        Bytes want;
        for (int out = 0; out < 6; ++out) {
            if (out) lib().permute_12rounds(st.data());
            want.insert(want.end(), st.begin(), st.begin() + (out < 5 ? 24 : 8));
        }
        Bytes got(128);
        ASSERT_EQ(lib().crypt_hash(1024, data, c.databitlen, got.data()), 0);
        EXPECT_EQ(hex(got), hex(want)) << c.databitlen << " bits";
        Bytes ref(128);
        vakref::crypt_hash(1280, 1024, message.data(), c.databitlen, ref.data());
        EXPECT_EQ(hex(got), hex(ref)) << c.databitlen << " bits";
    }
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Absorb1280);
INSTANTIATE_TEST_SUITE_P(AbsorbLibraries, Absorb1280, ::testing::ValuesIn(rows(true)),
                         [](const auto &info) { return row_name(info.param); });

// ---------------------------------------------------------------------------
// The kernels' data blocks in the library's symbol table and in memory.

struct Symbol {
    uint64_t address;
    std::string name;
};

// Each kernel unit's block: glob_data = G$rotr40mask on a 32-byte boundary,
// then G$RC<n-1> .. G$RC0 at 32-byte steps, holding the kernel's constants.
TEST_P(Kernels1280, DataBlocksInTheSymbolTableInOrder) {
    std::vector<Symbol> symbols;
    std::stringstream ss(run_command("nm -n '" + std::string(lib().info->path) + "'"));
    for (std::string line; std::getline(ss, line);) {
        std::stringstream ls(line);
        std::string addr, type, name;
        ls >> addr >> type >> name;
        if (name == "glob_data" || name.starts_with("G$"))
            symbols.push_back({std::stoull(addr, nullptr, 16), name});
    }
    Dl_info info{};
    ASSERT_NE(dladdr(lib().symbol("vak_permute12"), &info), 0);
    const auto *load_base = static_cast<const unsigned char *>(info.dli_fbase);

    std::vector<unsigned> block_sizes;
    std::size_t i = 0;
    while (i < symbols.size()) {
        // glob_data and the mask share the first address, in either order.
        ASSERT_LT(i + 1, symbols.size());
        const uint64_t start = symbols[i].address;
        EXPECT_EQ(start % 32, 0u);
        EXPECT_EQ(symbols[i + 1].address, start);
        const std::set<std::string> head = {symbols[i].name, symbols[i + 1].name};
        EXPECT_EQ(head, (std::set<std::string>{"glob_data", "G$rotr40mask"}));
        const unsigned char *mask = load_base + start;
        for (unsigned b = 0; b < 32; ++b) {
            static const unsigned char kMask[16] = {5, 6, 7, 0, 1, 2, 3, 4, 13, 14, 15, 8, 9, 10, 11, 12};
            EXPECT_EQ(mask[b], kMask[b % 16]) << "mask byte " << b;
        }
        i += 2;
        std::size_t n = 0;
        while (i + n < symbols.size() && symbols[i + n].name.starts_with("G$RC")) ++n;
        ASSERT_TRUE(n == 12 || n == 6) << n << " constant vectors";
        block_sizes.push_back(static_cast<unsigned>(n));
        for (std::size_t j = 0; j < n; ++j) {
            const Symbol &s = symbols[i + j];
            const std::size_t index = n - 1 - j;
            EXPECT_EQ(s.name, "G$RC" + std::to_string(index));
            EXPECT_EQ(s.address, start + 32 * (j + 1)) << s.name;
            uint64_t v[4];
            std::memcpy(v, load_base + s.address, 32);
            EXPECT_EQ(v[0], vakref::RC[12 - n + index]) << s.name << " of the " << n << "-round block";
            EXPECT_EQ(v[1] | v[2] | v[3], 0u) << s.name;
        }
        i += n;
    }
    std::sort(block_sizes.begin(), block_sizes.end());
    EXPECT_EQ(block_sizes, (std::vector<unsigned>{6, 12}));
}

}  // namespace
}  // namespace vaktest
